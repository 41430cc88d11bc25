/*
 * sim_sniffer_steering.cpp: the driver's packet sniffer, steering dump and
 * firmware-pages statistics.
 *
 * Sniffer: each uplink's sniffer is off at start and keeps its state from
 * run to run (the state file, sim_state.h); enable and disable answer the
 * new state, query the current one, all in the Param status
 * (VMK_IS_ENABLED, VMK_IS_DISABLED, or VMK_NOT_SUPPORTED for an uplink
 * without a sniffer).
 *
 * Steering dump: the driver keeps each uplink's position; every call gets
 * the next piece of the dump as NUL-terminated text, and the more flag stays
 * 1 until the last piece. Pieces are produced as they are asked for, so a
 * dump of any length costs no memory. The embedded default is a short
 * steering table per uplink.
 *
 * Scenario keys read here (besides result, status, fields, uplinks, sequence):
 *   uplink "sniffer": "enabled" | "disabled" | "unsupported"   state at start
 *   STEERING_DUMP "text" / "textHex" (with "textRepeat": n)  the whole dump
 *   STEERING_DUMP "totalSize": n   n characters of generated steering lines
 *   STEERING_DUMP "chunkSize": n   characters per piece, 1..4096 (default
 *                                  4095; 4096 leaves no NUL in the chunk)
 * The more flag is the field morePrints.
 */
#include <stdio.h>
#include <string.h>

#include <map>

#include "sim_driver.h"
#include "sim_state.h"

namespace sim {

namespace {

/* The more flag of the steering dump, parameter 3: one byte of its own. */
const FieldDesc kSteeringMoreFields[] = {
    {"morePrints", 0, F_U8, 0, 0, nullptr},
};

const char *const kSnifferUplinkKeys[] = {"sniffer", nullptr};
const char *const kSteeringKeys[] = {"text", "textHex", "textRepeat", "totalSize", "chunkSize", nullptr};

} // namespace

const FieldTable steeringMoreFields = fieldTable(kSteeringMoreFields);
const ScenarioKeys snifferKeys = {nullptr, kSnifferUplinkKeys};
const ScenarioKeys steeringDumpKeys = {kSteeringKeys, nullptr};

namespace {

/* ---- Sniffer ------------------------------------------------------------- */

enum SnifferState { SNIFFER_OFF, SNIFFER_ON, SNIFFER_NONE };
enum SnifferAction { SNIFFER_DO_ENABLE, SNIFFER_DO_DISABLE, SNIFFER_DO_QUERY };

SnifferState initialSnifferState(const Call &call)
{
    std::string v;
    if (!uplinkText(*call.uplink, "sniffer", v)) {
        return SNIFFER_OFF;
    }
    static const struct {
        const char *name;
        SnifferState state;
    } kNames[] = {{"disabled", SNIFFER_OFF}, {"enabled", SNIFFER_ON}, {"unsupported", SNIFFER_NONE}};
    for (const auto &n : kNames) {
        if (v == n.name) {
            return n.state;
        }
    }
    keyError(call,
             "uplink " + call.uplink->name + ": \"sniffer\" must be \"enabled\", \"disabled\" or \"unsupported\"");
}

/* The state kept from earlier runs, else the state at start; an uplink without a sniffer stays without. */
SnifferState keptSnifferState(const Call &call)
{
    const SnifferState start = initialSnifferState(call);
    std::string kept;
    if (start == SNIFFER_NONE || !state::getText(call.uplink->name, "sniffer", kept)) {
        return start;
    }
    if (kept == "enabled") {
        return SNIFFER_ON;
    }
    if (kept == "disabled") {
        return SNIFFER_OFF;
    }
    state::badValue(call.uplink->name, "sniffer");
}

VMK_ReturnStatus snifferAnswer(Call &call, SnifferAction action)
{
    qirt_en_MgmtIFParam *param = paramOf(call);
    if (servedUplink(call) == nullptr) {
        return VMK_OK;
    }
    static std::map<std::string, SnifferState> states;
    auto it = states.find(call.uplink->name);
    if (it == states.end()) {
        it = states.emplace(call.uplink->name, keptSnifferState(call)).first;
    }
    if (it->second == SNIFFER_NONE) {
        param->status = VMK_NOT_SUPPORTED;
        return VMK_OK;
    }
    const SnifferState before = it->second;
    if (action == SNIFFER_DO_ENABLE) {
        it->second = SNIFFER_ON;
    } else if (action == SNIFFER_DO_DISABLE) {
        it->second = SNIFFER_OFF;
    }
    if (it->second != before) {
        state::putText(call.uplink->name, "sniffer", it->second == SNIFFER_ON ? "enabled" : "disabled");
    }
    param->status = it->second == SNIFFER_ON ? VMK_IS_ENABLED : VMK_IS_DISABLED;
    return VMK_OK;
}

/* ---- Steering dump ------------------------------------------------------- */

constexpr uint32_t kChunkSize = QIRT_EN_MGMTIF_STEERING_CHUNK_SIZE;
constexpr size_t kLineWidth = 72;

/* Line k of a generated steering dump: always kLineWidth characters, the last a line feed. */
void steeringLine(uint64_t k, char line[kLineWidth + 1])
{
    /* Formatted by hand: a generated dump of a gigabyte has fifteen million lines. */
    static const char kTemplate[] = "00000000  FTE ft 0x0000 group 0x00 dmac 0c:42:a1:00:00:00 -> TIR 0x0000";
    static const char kDigits[] = "0123456789abcdef";
    const unsigned low = static_cast<unsigned>(k);
    const struct {
        size_t at;
        int digits;
        unsigned value;
    } fields[] = {
        {0, 8, low},
        {19, 4, 0x10 + ((low >> 12) & 0xfff)},
        {32, 2, (low >> 6) & 0xff},
        {49, 2, (low >> 16) & 0xff},
        {52, 2, (low >> 8) & 0xff},
        {55, 2, low & 0xff},
        {67, 4, 0x0800 + (low & 0x3ff)},
    };
    memcpy(line, kTemplate, sizeof(kTemplate) - 1);
    for (const auto &f : fields) {
        unsigned v = f.value;
        for (int i = f.digits - 1; i >= 0; i--) {
            line[f.at + static_cast<size_t>(i)] = kDigits[v & 0xf];
            v >>= 4;
        }
    }
    for (size_t i = sizeof(kTemplate) - 1; i < kLineWidth - 1; i++) {
        line[i] = ' ';
    }
    line[kLineWidth - 1] = '\n';
    line[kLineWidth] = '\0';
}

/* Copies len characters of the generated dump from offset. */
void generatedSteering(uint64_t offset, char *out, size_t len)
{
    char line[kLineWidth + 1];
    while (len > 0) {
        const uint64_t k = offset / kLineWidth;
        const size_t col = static_cast<size_t>(offset % kLineWidth);
        steeringLine(k, line);
        const size_t n = len < kLineWidth - col ? len : kLineWidth - col;
        memcpy(out, line + col, n);
        out += n;
        len -= n;
        offset += n;
    }
}

std::string defaultSteering(const Uplink &u)
{
    const unsigned i = u.index;
    std::string t;
    t += fmt("Steering tables of %s (%04x:%02x:%02x.%x)\n", u.name.c_str(), u.pci.seg, u.pci.bus, u.pci.dev, u.pci.fn);
    t += fmt("FT 0x%x level 0 type NIC_RX max_fte 512 groups 3\n", 0x10 + i);
    t += "  FG 0x1 fte 0-255 match outer.dmac\n";
    t += fmt("    FTE 0x0 dmac %s -> TIR 0x%x\n", portMacText(u).c_str(), 0x800 + 0x10 * i);
    t += "    FTE 0x1 dmac ff:ff:ff:ff:ff:ff -> TIR 0x800\n";
    t += "  FG 0x2 fte 256-383 match outer.ethertype outer.ip_protocol\n";
    t += fmt("    FTE 0x100 ethertype 0x8915 -> FT 0x%x (RDMA)\n", 0x20 + i);
    t += "  FG 0x3 fte 384-511 match none\n";
    t += "    FTE 0x180 miss -> VPORT 0x0\n";
    t += fmt("FT 0x%x level 1 type NIC_RX max_fte 64 groups 1\n", 0x20 + i);
    t += "  FG 0x1 fte 0-63 match outer.udp_dport\n";
    t += fmt("    FTE 0x0 udp_dport 4791 -> TIR 0x%x\n", 0x900 + 0x10 * i);
    t += fmt("FT 0x%x level 0 type NIC_TX max_fte 16 groups 1\n", 0x30 + i);
    t += "  FG 0x1 fte 0-15 match none\n";
    t += "    FTE 0x0 miss -> WIRE\n";
    return t;
}

} // namespace

VMK_ReturnStatus drvSnifferEnable(Call &call)
{
    return snifferAnswer(call, SNIFFER_DO_ENABLE);
}

VMK_ReturnStatus drvSnifferQuery(Call &call)
{
    return snifferAnswer(call, SNIFFER_DO_QUERY);
}

VMK_ReturnStatus drvSnifferDisable(Call &call)
{
    return snifferAnswer(call, SNIFFER_DO_DISABLE);
}

VMK_ReturnStatus drvSteeringDump(Call &call)
{
    qirt_en_MgmtIFParam *param = paramOf(call);
    char *chunk = reinterpret_cast<char *>(call.parm[1]);
    uint8_t *more = call.parm[2];
    if (call.uplink == nullptr) {
        param->status = VMK_NOT_FOUND;
        *more = 0;
        return VMK_OK;
    }
    uint64_t piece = answerSize(call, "chunkSize", kChunkSize - 1);
    if (piece == 0 || piece > kChunkSize) {
        keyError(call, "\"chunkSize\" must be 1 to 4096");
    }

    static std::map<std::string, uint64_t> positions;
    uint64_t &position = positions[call.uplink->name];
    /* The dump is generated lines, the scenario's text repeated, or the default table; each piece is made alone. */
    const bool generated = !answerHasText(call) && answerHas(call, "totalSize");
    const std::string text = generated             ? std::string()
                             : answerHasText(call) ? answerText(call, std::string())
                                                   : defaultSteering(*call.uplink);
    const uint64_t total = generated ? answerSize(call, "totalSize", 0)
                                     : repeatedSize(text, answerHasText(call) ? answerTextRepeat(call) : 1);
    if (position > total) {
        position = 0;
    }
    const uint64_t left = total - position;
    const size_t n = static_cast<size_t>(left < piece ? left : piece);
    if (generated) {
        generatedSteering(position, chunk, n);
    } else {
        copyRepeated(text, position, chunk, n);
    }
    if (n < kChunkSize) {
        chunk[n] = '\0';
    }
    position += n;
    *more = position < total ? 1 : 0;
    if (*more == 0) {
        position = 0;
    }
    param->status = VMK_OK;
    return VMK_OK;
}

VMK_ReturnStatus drvFwPagesStatDump(Call &call)
{
    paramOf(call)->status = call.uplink != nullptr ? VMK_OK : VMK_NOT_FOUND;
    return VMK_OK;
}

} // namespace sim
