/*
 * sim_ecn.cpp: ECN congestion control of the simulated driver (ECN_CMD).
 *
 * Each uplink keeps the state of its two congestion protocols
 * (R_ROCE_RP = 1, R_ROCE_NP = 2): enabled or not, the parameters, and the
 * ECN counters, from run to run (the state file, sim_state.h). A set changes
 * what a later get returns; a stats clear zeroes the counters.
 *
 * The driver's answers, in the Param record's status:
 *   enable, disable: VMK_OK; query: VMK_IS_ENABLED or VMK_IS_DISABLED;
 *   get: the protocol's parameters in the record's union; set: VMK_OK after
 *   storing every parameter whose ctrlBm bit is set (VMK_BAD_PARAM, nothing
 *   stored, for a bit of the other protocol or a value the port cannot
 *   take); stats get: the counters in the union (any protocol); stats clear.
 *   Enable, disable, query, get and set need protocol 1 or 2; any request
 *   that is not exactly one operation is VMK_BAD_PARAM; an uplink the driver
 *   does not have is VMK_NOT_FOUND.
 *
 * Embedded default: both protocols enabled on the even uplinks (vmnic4);
 * R_ROCE_NP disabled on the odd ones (vmnic5); the usual DCQCN parameter
 * values; counters that differ per uplink.
 *
 * Scenario: "status" and "result" as for every callback; "fields" by the
 * record's field names (protocol, operation, ctrlBm, u as a list of bytes, the
 * counters cnpPktsSent ... ecnMarkedRocePackets, the NP parameters
 * minTimeBetweenCnps ... cnp802PPrio and the RP parameters clampTgtRate ...
 * initialAlphaValue, all inside the union). No keys of its own.
 */
#include <stddef.h>
#include <string.h>

#include <map>

#include "sim_driver.h"
#include "sim_state.h"

namespace sim {

namespace {

typedef qirt_en_MgmtIFEcnParams EcnParams;
typedef qirt_en_MgmtIFEcnCongParamsRp RpParams;
typedef qirt_en_MgmtIFEcnCongParamsNp NpParams;
typedef qirt_en_MgmtIFEcnStats EcnStats;

const uint32_t kUnion = offsetof(EcnParams, u);

const FieldDesc kEcnParamsFields[] = {
    {"protocol", offsetof(EcnParams, protocol), F_U8, 0, 0, nullptr},
    {"operation", offsetof(EcnParams, operation), F_U8, 0, 0, nullptr},
    {"u", kUnion, F_BYTES, sizeof(EcnParams::u), 0, nullptr},
    {"ctrlBm", offsetof(EcnParams, ctrlBm), F_U32, 0, 0, nullptr},
    {"cnpPktsSent", kUnion + offsetof(EcnStats, cnpPktsSent), F_U64, 0, 0, nullptr},
    {"cnpIgnored", kUnion + offsetof(EcnStats, cnpIgnored), F_U64, 0, 0, nullptr},
    {"cnpHandled", kUnion + offsetof(EcnStats, cnpHandled), F_U64, 0, 0, nullptr},
    {"ecnMarkedRocePackets", kUnion + offsetof(EcnStats, ecnMarkedRocePackets), F_U64, 0, 0, nullptr},
    {"minTimeBetweenCnps", kUnion + offsetof(NpParams, minTimeBetweenCnps), F_U32, 0, 0, nullptr},
    {"cnpDscp", kUnion + offsetof(NpParams, cnpDscp), F_U32, 0, 0, nullptr},
    {"cnpPrioMode", kUnion + offsetof(NpParams, cnpPrioMode), F_U32, 0, 0, nullptr},
    {"cnp802PPrio", kUnion + offsetof(NpParams, cnp802PPrio), F_U32, 0, 0, nullptr},
    {"clampTgtRate", kUnion + offsetof(RpParams, clampTgtRate), F_U32, 0, 0, nullptr},
    {"clampTgtRateAfterTimeInc", kUnion + offsetof(RpParams, clampTgtRateAfterTimeInc), F_U32, 0, 0, nullptr},
    {"rpgTimeReset", kUnion + offsetof(RpParams, rpgTimeReset), F_U32, 0, 0, nullptr},
    {"rpgByteReset", kUnion + offsetof(RpParams, rpgByteReset), F_U32, 0, 0, nullptr},
    {"rpgThreshold", kUnion + offsetof(RpParams, rpgThreshold), F_U32, 0, 0, nullptr},
    {"rpgMaxRate", kUnion + offsetof(RpParams, rpgMaxRate), F_U32, 0, 0, nullptr},
    {"rpgAiRate", kUnion + offsetof(RpParams, rpgAiRate), F_U32, 0, 0, nullptr},
    {"rpgHaiRate", kUnion + offsetof(RpParams, rpgHaiRate), F_U32, 0, 0, nullptr},
    {"rpgGd", kUnion + offsetof(RpParams, rpgGd), F_U32, 0, 0, nullptr},
    {"rpgMinDecFac", kUnion + offsetof(RpParams, rpgMinDecFac), F_U32, 0, 0, nullptr},
    {"rpgMinRate", kUnion + offsetof(RpParams, rpgMinRate), F_U32, 0, 0, nullptr},
    {"rateToSetOnFirstCnp", kUnion + offsetof(RpParams, rateToSetOnFirstCnp), F_U32, 0, 0, nullptr},
    {"dceTcpG", kUnion + offsetof(RpParams, dceTcpG), F_U32, 0, 0, nullptr},
    {"dceTcpRtt", kUnion + offsetof(RpParams, dceTcpRtt), F_U32, 0, 0, nullptr},
    {"rateReduceMonitorPeriod", kUnion + offsetof(RpParams, rateReduceMonitorPeriod), F_U32, 0, 0, nullptr},
    {"initialAlphaValue", kUnion + offsetof(RpParams, initialAlphaValue), F_U32, 0, 0, nullptr},
};

/* One settable parameter as the driver checks it: its ctrlBm bit, its place in the union, its largest value. */
struct EcnSettable {
    uint32_t bit;
    uint32_t offset;
    uint32_t maxValue;
};

const uint32_t kAny = 0xffffffffu;

const EcnSettable kNpSettable[] = {
    {minTimeBetweenCnps_bm, offsetof(NpParams, minTimeBetweenCnps), kAny},
    {cnpDscp_bm, offsetof(NpParams, cnpDscp), 63},
    {cnpPrioMode_bm, offsetof(NpParams, cnpPrioMode), 1},
    {cnp802PPrio_bm, offsetof(NpParams, cnp802PPrio), 7},
};

const EcnSettable kRpSettable[] = {
    {clampTgtRate_bm, offsetof(RpParams, clampTgtRate), 1},
    {clampTgtRateAfterTimeInc_bm, offsetof(RpParams, clampTgtRateAfterTimeInc), 1},
    {rpgTimeReset_bm, offsetof(RpParams, rpgTimeReset), kAny},
    {rpgByteReset_bm, offsetof(RpParams, rpgByteReset), kAny},
    {rpgThreshold_bm, offsetof(RpParams, rpgThreshold), kAny},
    {rpgMaxRate_bm, offsetof(RpParams, rpgMaxRate), kAny},
    {rpgAiRate_bm, offsetof(RpParams, rpgAiRate), kAny},
    {rpgHaiRate_bm, offsetof(RpParams, rpgHaiRate), kAny},
    {rpgGd_bm, offsetof(RpParams, rpgGd), kAny},
    {rpgMinDecFac_bm, offsetof(RpParams, rpgMinDecFac), 100},
    {rpgMinRate_bm, offsetof(RpParams, rpgMinRate), kAny},
    {rateToSetOnFirstCnp_bm, offsetof(RpParams, rateToSetOnFirstCnp), kAny},
    {dceTcpG_bm, offsetof(RpParams, dceTcpG), 1024},
    {dceTcpRtt_bm, offsetof(RpParams, dceTcpRtt), kAny},
    {rateReduceMonitorPeriod_bm, offsetof(RpParams, rateReduceMonitorPeriod), kAny},
    {initialAlphaValue_bm, offsetof(RpParams, initialAlphaValue), kAny},
};

struct EcnProtocolState {
    bool enabled;
    uint8_t params[sizeof(RpParams)]; /* the protocol's parameter record */
};

struct EcnUplinkState {
    EcnProtocolState rp;
    EcnProtocolState np;
    EcnStats stats;
};

EcnUplinkState defaultState(unsigned index)
{
    EcnUplinkState s;
    memset(&s, 0, sizeof(s));

    RpParams rp;
    rp.clampTgtRate = 0;
    rp.clampTgtRateAfterTimeInc = 1;
    rp.rpgTimeReset = 300;
    rp.rpgByteReset = 32767;
    rp.rpgThreshold = 1;
    rp.rpgMaxRate = 0;
    rp.rpgAiRate = 5;
    rp.rpgHaiRate = 50;
    rp.rpgGd = 11;
    rp.rpgMinDecFac = 50;
    rp.rpgMinRate = 1;
    rp.rateToSetOnFirstCnp = 0;
    rp.dceTcpG = 1019;
    rp.dceTcpRtt = 1;
    rp.rateReduceMonitorPeriod = 4;
    rp.initialAlphaValue = 1023;
    memcpy(s.rp.params, &rp, sizeof(rp));
    s.rp.enabled = true;

    NpParams np;
    np.minTimeBetweenCnps = 4;
    np.cnpDscp = 48;
    np.cnpPrioMode = 1;
    np.cnp802PPrio = 6;
    memcpy(s.np.params, &np, sizeof(np));
    s.np.enabled = (index % 2) == 0;

    s.stats.cnpPktsSent = 1843290u + 611207u * index;
    s.stats.cnpIgnored = 27u + 14u * index;
    s.stats.cnpHandled = 956103u + 288419u * index;
    s.stats.ecnMarkedRocePackets = 2041766u + 730155u * index;
    return s;
}

std::map<std::string, EcnUplinkState> &ecnStates()
{
    static std::map<std::string, EcnUplinkState> states;
    return states;
}

/* What the uplink kept from earlier runs, over its state at start. */
void loadKept(const std::string &name, EcnUplinkState &s)
{
    const struct {
        const char *key;
        bool *flag;
    } flags[] = {{"ecnRpEnabled", &s.rp.enabled}, {"ecnNpEnabled", &s.np.enabled}};
    for (const auto &f : flags) {
        state::getFlag(name, f.key, *f.flag);
    }
    state::getBytes(name, "ecnRpParams", s.rp.params, sizeof(RpParams));
    state::getBytes(name, "ecnNpParams", s.np.params, sizeof(NpParams));
    state::getBytes(name, "ecnStats", &s.stats, sizeof(s.stats));
}

/* Keeps for later runs what a request changed. */
void keepChanges(const std::string &name, const EcnUplinkState &before, const EcnUplinkState &now)
{
    if (now.rp.enabled != before.rp.enabled) {
        state::putFlag(name, "ecnRpEnabled", now.rp.enabled);
    }
    if (now.np.enabled != before.np.enabled) {
        state::putFlag(name, "ecnNpEnabled", now.np.enabled);
    }
    if (memcmp(now.rp.params, before.rp.params, sizeof(RpParams)) != 0) {
        state::putBytes(name, "ecnRpParams", now.rp.params, sizeof(RpParams));
    }
    if (memcmp(now.np.params, before.np.params, sizeof(NpParams)) != 0) {
        state::putBytes(name, "ecnNpParams", now.np.params, sizeof(NpParams));
    }
    if (memcmp(&now.stats, &before.stats, sizeof(now.stats)) != 0) {
        state::putBytes(name, "ecnStats", &now.stats, sizeof(now.stats));
    }
}

EcnUplinkState &stateOf(const Uplink &uplink)
{
    auto &states = ecnStates();
    auto it = states.find(uplink.name);
    if (it == states.end()) {
        EcnUplinkState s = defaultState(uplink.index);
        loadKept(uplink.name, s);
        it = states.emplace(uplink.name, s).first;
    }
    return it->second;
}

bool singleOperation(uint8_t op)
{
    return op != 0 && (op & (op - 1)) == 0 && op <= MGMT_ECN_OP_STATS_CLR;
}

/* Stores the parameters a set request carries: VMK_OK, or VMK_BAD_PARAM with nothing stored. */
VMK_ReturnStatus setParams(EcnProtocolState &proto, const EcnParams &req, const EcnSettable *settable, size_t count)
{
    uint32_t known = 0;
    for (size_t i = 0; i < count; i++) {
        known |= settable[i].bit;
    }
    const uint32_t bits = req.ctrlBm;
    if ((bits & ~known) != 0) {
        return VMK_BAD_PARAM;
    }
    const uint8_t *given = reinterpret_cast<const uint8_t *>(&req) + kUnion;
    uint8_t updated[sizeof(proto.params)];
    memcpy(updated, proto.params, sizeof(updated));
    for (size_t i = 0; i < count; i++) {
        if ((bits & settable[i].bit) == 0) {
            continue;
        }
        uint32_t value = 0;
        memcpy(&value, given + settable[i].offset, sizeof(value));
        if (value > settable[i].maxValue) {
            return VMK_BAD_PARAM;
        }
        memcpy(updated + settable[i].offset, &value, sizeof(value));
    }
    memcpy(proto.params, updated, sizeof(updated));
    return VMK_OK;
}

VMK_ReturnStatus answer(EcnUplinkState &state, EcnParams &rec)
{
    const uint8_t op = rec.operation;
    if (!singleOperation(op)) {
        return VMK_BAD_PARAM;
    }
    uint8_t *u = reinterpret_cast<uint8_t *>(&rec) + kUnion;
    if (op == MGMT_ECN_OP_STATS_GET) {
        memset(u, 0, sizeof(rec.u));
        memcpy(u, &state.stats, sizeof(state.stats));
        return VMK_OK;
    }
    if (op == MGMT_ECN_OP_STATS_CLR) {
        memset(&state.stats, 0, sizeof(state.stats));
        return VMK_OK;
    }
    const bool rp = rec.protocol == MGMT_ECN_PROTOCOL_R_ROCE_RP;
    if (!rp && rec.protocol != MGMT_ECN_PROTOCOL_R_ROCE_NP) {
        return VMK_BAD_PARAM;
    }
    EcnProtocolState &proto = rp ? state.rp : state.np;
    switch (op) {
    case MGMT_ECN_OP_ENABLE:
        proto.enabled = true;
        return VMK_OK;
    case MGMT_ECN_OP_DISABLE:
        proto.enabled = false;
        return VMK_OK;
    case MGMT_ECN_OP_QUERY:
        return proto.enabled ? VMK_IS_ENABLED : VMK_IS_DISABLED;
    case MGMT_ECN_OP_GET:
        memset(u, 0, sizeof(rec.u));
        memcpy(u, proto.params, rp ? sizeof(RpParams) : sizeof(NpParams));
        return VMK_OK;
    case MGMT_ECN_OP_SET:
        return rp ? setParams(proto, rec, kRpSettable, sizeof(kRpSettable) / sizeof(kRpSettable[0]))
                  : setParams(proto, rec, kNpSettable, sizeof(kNpSettable) / sizeof(kNpSettable[0]));
    default:
        return VMK_BAD_PARAM;
    }
}

} // namespace

const FieldTable ecnParamsFields = fieldTable(kEcnParamsFields);

VMK_ReturnStatus drvEcnCmd(Call &call)
{
    qirt_en_MgmtIFParam *param = paramOf(call);
    auto *rec = reinterpret_cast<EcnParams *>(call.parm[1]);
    if (servedUplink(call) == nullptr) {
        return VMK_OK;
    }
    EcnUplinkState &kept = stateOf(*call.uplink);
    const EcnUplinkState before = kept;
    param->status = answer(kept, *rec);
    keepChanges(call.uplink->name, before, kept);
    return VMK_OK;
}

} // namespace sim
