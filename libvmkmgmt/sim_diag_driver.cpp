/*
 * sim_diag_driver.cpp: the driver's diagnostics: the flows statistics and
 * the firmware tracer of each uplink, the CR space of an uplink, and the
 * address sanitizer of the whole driver.
 *
 * The flow counters and the tracer state of each uplink are kept from run
 * to run (the state file, sim_state.h): FLOWS_STAT_CLEAN resets the
 * counters, SET_FW_TRACER_STATE changes the state (a tracer that is not
 * supported stays so). A request for an
 * uplink the driver does not list answers VMK_NOT_FOUND: in the Param
 * record's status where the record comes back, else as the call's result
 * (the tracer callbacks carry the Param record in only).
 *
 * Scenario keys besides the common ones:
 *   uplink object "flowsStat": the uplink's counters at start, by field of
 *       the counters record, each a pair: {"ct": [created, destroyed], ...}
 *   uplink object "fwTracer": the uplink's tracer at start, by field of the
 *       state record: {"state": 1, "printedLogs": 10, ...}
 *   CR_DUMP answer "crSize": bytes of the uplink's CR space (default 128);
 *       the driver fills at most dataBytes of each array and reports as
 *       writtenSize the whole words it wrote
 *   CR_DUMP answer "crBase": the first offset of the dump (default 0)
 *   ASN_SCAN, ASN_STAT_DUMP: "fields" of their result records
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "sim_internal.h"
#include "sim_state.h"

namespace sim {

namespace {

const FieldDesc kFlowsStatFields[] = {
    {"applyedFlows", 0, F_U32_ARRAY, 2, 0, nullptr},  {"encapDecap", 8, F_U32_ARRAY, 2, 0, nullptr},
    {"tag", 16, F_U32_ARRAY, 2, 0, nullptr},          {"metadata", 24, F_U32_ARRAY, 2, 0, nullptr},
    {"ct", 32, F_U32_ARRAY, 2, 0, nullptr},           {"ctBulk", 40, F_U32_ARRAY, 2, 0, nullptr},
    {"countersBulk", 48, F_U32_ARRAY, 2, 0, nullptr},
};
const FieldDesc kAsnScanFields[] = {
    {"enabled", 0, F_U8, 0, 0, nullptr},
    {"validAllocations", 1, F_U64, 0, 0, nullptr},
    {"corruptedAllocations", 9, F_U64, 0, 0, nullptr},
};
const FieldDesc kAsnStatDumpResultFields[] = {
    {"enabled", 0, F_U8, 0, 0, nullptr},
    {"count", 1, F_U32, 0, 0, nullptr},
    {"bytes", 5, F_U64, 0, 0, nullptr},
};
/* The two array addresses are the tool's and cannot be set by a scenario. */
const FieldDesc kCrDumpOutFields[] = {
    {"totalSize", 0, F_U32, 0, 0, nullptr},
    {"writtenSize", 4, F_U32, 0, 0, nullptr},
    {"dataBytes", 8, F_U32, 0, 0, nullptr},
};
const FieldDesc kFwTracerStateFields[] = {
    {"state", 0, F_U32, 0, 0, nullptr},          {"printedLogs", 4, F_U32, 0, 0, nullptr},
    {"fwLostEvents", 8, F_U32, 0, 0, nullptr},   {"fwBufOverrun", 12, F_U32, 0, 0, nullptr},
    {"parsedEvents", 16, F_U32, 0, 0, nullptr},  {"errorEvents", 20, F_U32, 0, 0, nullptr},
    {"unknownEvents", 24, F_U32, 0, 0, nullptr}, {"excluded", 28, F_U32, 0, 0, nullptr},
};

} // namespace

const FieldTable flowsStatFields = fieldTable(kFlowsStatFields);
const FieldTable asnScanFields = fieldTable(kAsnScanFields);
const FieldTable asnStatDumpResultFields = fieldTable(kAsnStatDumpResultFields);
const FieldTable crDumpOutFields = fieldTable(kCrDumpOutFields);
const FieldTable fwTracerStateFields = fieldTable(kFwTracerStateFields);

namespace {

/* What the driver keeps per uplink. */
struct UplinkDiag {
    qirt_en_MgmtIFFlowsStatCounters flows;
    qirt_en_MgmtIFFwTracerState tracer;
};

[[noreturn]] void diagScenarioError(const Uplink &u, const std::string &problem)
{
    fprintf(stderr, "libvmkmgmt: scenario %s: uplink %s: %s\n", scenarioFile().c_str(), u.name.c_str(),
            problem.c_str());
    fflush(stderr);
    exit(2);
}

qirt_en_MgmtIFFlowsStatCnt pair(uint32_t created, uint32_t destroyed)
{
    qirt_en_MgmtIFFlowsStatCnt p;
    p.created = created;
    p.destroyed = destroyed;
    return p;
}

/* A driver that has run for a while: every kind of object in use, the second port a little less busy. */
void defaultDiag(const Uplink &u, UplinkDiag &d)
{
    const uint32_t i = u.index % 4;
    d.flows.applyedFlows = pair(18244 - 3117 * i, 17690 - 3020 * i);
    d.flows.encapDecap = pair(96 + 8 * i, 88 + 8 * i);
    d.flows.tag = pair(4127 - 610 * i, 4019 - 598 * i);
    d.flows.metadata = pair(2051 - 305 * i, 1996 - 297 * i);
    d.flows.ct = pair(523406 - 81133 * i, 519872 - 80961 * i);
    d.flows.ctBulk = pair(81920 - 16384 * i, 79872 - 16384 * i);
    d.flows.countersBulk = pair(640 - 128 * i, 576 - 128 * i);

    memset(&d.tracer, 0, sizeof(d.tracer));
    if (u.index % 2 == 0) {
        d.tracer.state = QIRT_EN_MGMT_IF_FW_TRACER_ENABLED;
        d.tracer.printedLogs = 14230 + 97 * u.index;
        d.tracer.excluded = 112;
        d.tracer.parsedEvents = 14349 + 97 * u.index;
        d.tracer.unknownEvents = 7;
        d.tracer.fwLostEvents = 3;
    } else {
        d.tracer.state = QIRT_EN_MGMT_IF_FW_TRACER_DISABLED;
    }
}

void applyUplinkKey(const Uplink &u, const char *key, const FieldTable &table, void *record, uint32_t size)
{
    if (u.extra == nullptr || !u.extra->contains(key)) {
        return;
    }
    const json &values = (*u.extra)[key];
    std::string error;
    if (!values.is_object()) {
        diagScenarioError(u, std::string("\"") + key + "\" must be an object");
    }
    if (!applyFields(table, static_cast<uint8_t *>(record), size, values, error)) {
        diagScenarioError(u, std::string("\"") + key + "\": " + error);
    }
}

/* The state of a listed uplink, made on first use. */
UplinkDiag &diagOf(const Uplink &u)
{
    static std::vector<UplinkDiag> all;
    static std::vector<bool> made;
    if (all.size() < uplinks().size()) {
        all.resize(uplinks().size());
        made.resize(uplinks().size(), false);
    }
    UplinkDiag &d = all[u.index];
    if (!made[u.index]) {
        made[u.index] = true;
        defaultDiag(u, d);
        applyUplinkKey(u, "flowsStat", flowsStatFields, &d.flows, sizeof(d.flows));
        applyUplinkKey(u, "fwTracer", fwTracerStateFields, &d.tracer, sizeof(d.tracer));
        state::getRecord(u.name, "flowsStat", flowsStatFields, &d.flows, sizeof(d.flows));
        if (d.tracer.state != QIRT_EN_MGMT_IF_FW_TRACER_NOT_SUPPORTED) {
            state::getRecord(u.name, "fwTracer", fwTracerStateFields, &d.tracer, sizeof(d.tracer));
        }
    }
    return d;
}

/* A register value that looks like one and stays the same from run to run. */
uint32_t crValue(unsigned uplinkIndex, uint32_t offset)
{
    uint32_t x = offset * 2654435761u ^ (uplinkIndex + 1) * 0x9e3779b9u;
    x ^= x >> 15;
    x *= 0x2c1b3c6du;
    x ^= x >> 12;
    /* Most registers hold small fields: keep some words sparse. */
    return (offset & 0x8) != 0 ? (x & 0x0000ffffu) : x;
}

} // namespace

VMK_ReturnStatus drvFlowsStatGet(Call &call)
{
    qirt_en_MgmtIFParam *param = paramOf(call);
    if (servedUplink(call) == nullptr) {
        return VMK_OK;
    }
    memcpy(call.parm[1], &diagOf(*call.uplink).flows, sizeof(qirt_en_MgmtIFFlowsStatCounters));
    param->status = VMK_OK;
    return VMK_OK;
}

VMK_ReturnStatus drvFlowsStatClean(Call &call)
{
    qirt_en_MgmtIFParam *param = paramOf(call);
    if (servedUplink(call) == nullptr) {
        return VMK_OK;
    }
    qirt_en_MgmtIFFlowsStatCounters &flows = diagOf(*call.uplink).flows;
    const qirt_en_MgmtIFFlowsStatCounters zero = {};
    if (memcmp(&flows, &zero, sizeof(zero)) != 0) {
        memset(&flows, 0, sizeof(flows));
        state::putRecord(call.uplink->name, "flowsStat", flowsStatFields, &flows, sizeof(flows));
    }
    param->status = VMK_OK;
    return VMK_OK;
}

VMK_ReturnStatus drvAsnScan(Call &call)
{
    auto *result = reinterpret_cast<qirt_en_MgmtIFAsnScanResult *>(call.parm[0]);
    result->enabled = 1;
    result->validAllocations = 18342;
    result->corruptedAllocations = 0;
    return VMK_OK;
}

VMK_ReturnStatus drvAsnStatDump(Call &call)
{
    const auto *request = reinterpret_cast<const qirt_en_MgmtIFAsnStatDump *>(call.parm[0]);
    auto *result = reinterpret_cast<qirt_en_MgmtIFAsnStatDumpResult *>(call.parm[1]);
    const uint64_t heapID = request->heapID;
    result->enabled = 1;
    if (heapID == 0) {
        /* Every heap of the driver. */
        result->count = 18342;
        result->bytes = 73519104;
    } else {
        const uint32_t count = static_cast<uint32_t>(1 + (heapID >> 12) % 9000);
        result->count = count;
        result->bytes = static_cast<uint64_t>(count) * 4096;
    }
    return VMK_OK;
}

VMK_ReturnStatus drvCrDump(Call &call)
{
    qirt_en_MgmtIFParam *param = paramOf(call);
    auto *dump = reinterpret_cast<qirt_en_MgmtIFCrDumpOut *>(call.parm[1]);
    if (servedUplink(call) == nullptr) {
        return VMK_OK;
    }
    const uint32_t crSize = static_cast<uint32_t>(answerInt(call, "crSize", 128));
    const uint32_t crBase = static_cast<uint32_t>(answerInt(call, "crBase", 0));
    const uint32_t capacity = dump->dataBytes;
    uint8_t *data = reinterpret_cast<uint8_t *>(dump->data);
    uint8_t *offsets = reinterpret_cast<uint8_t *>(dump->offsets);
    dump->totalSize = crSize;
    dump->writtenSize = 0;
    param->status = VMK_OK;
    if (capacity == 0 || data == nullptr || offsets == nullptr) {
        return VMK_OK; /* the size query */
    }
    const uint32_t bytes = crSize < capacity ? crSize : capacity;
    const uint32_t words = bytes / 4;
    for (uint32_t w = 0; w < words; w++) {
        const uint32_t offset = crBase + w * 4;
        const uint32_t value = crValue(call.uplink->index, offset);
        memcpy(offsets + w * 4, &offset, sizeof(offset));
        memcpy(data + w * 4, &value, sizeof(value));
    }
    dump->writtenSize = words * 4;
    return VMK_OK;
}

VMK_ReturnStatus drvGetFwTracerState(Call &call)
{
    if (call.uplink == nullptr) {
        return VMK_NOT_FOUND;
    }
    memcpy(call.parm[1], &diagOf(*call.uplink).tracer, sizeof(qirt_en_MgmtIFFwTracerState));
    return VMK_OK;
}

VMK_ReturnStatus drvSetFwTracerState(Call &call)
{
    if (call.uplink == nullptr) {
        return VMK_NOT_FOUND;
    }
    auto *request = reinterpret_cast<qirt_en_MgmtIFFwTracerState *>(call.parm[1]);
    const uint32_t requested = request->state;
    qirt_en_MgmtIFFwTracerState &tracer = diagOf(*call.uplink).tracer;
    if (requested != QIRT_EN_MGMT_IF_FW_TRACER_ENABLED && requested != QIRT_EN_MGMT_IF_FW_TRACER_DISABLED) {
        return VMK_BAD_PARAM;
    }
    if (tracer.state != QIRT_EN_MGMT_IF_FW_TRACER_NOT_SUPPORTED && tracer.state != requested) {
        tracer.state = requested;
        state::putRecord(call.uplink->name, "fwTracer", fwTracerStateFields, &tracer, sizeof(tracer));
    }
    memcpy(request, &tracer, sizeof(tracer));
    return VMK_OK;
}

} // namespace sim
