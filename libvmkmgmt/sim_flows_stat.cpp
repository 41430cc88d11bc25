/*
 * sim_flows_stat.cpp: the driver's flows statistics of each uplink.
 *
 * The flow counters of each uplink are kept from run to run (the state
 * file, sim_state.h): FLOWS_STAT_CLEAN resets them. A request for an uplink
 * the driver does not list answers VMK_NOT_FOUND in the Param record's
 * status.
 *
 * Scenario keys besides the common ones:
 *   uplink object "flowsStat": the uplink's counters at start, by field of
 *       the counters record, each a pair: {"ct": [created, destroyed], ...}
 */
#include <string.h>

#include "sim_driver.h"
#include "sim_state.h"

namespace sim {

namespace {

typedef qirt_en_MgmtIFFlowsStatCounters FlowsStat;

/* Each field is a pair of counters: [created, destroyed]. */
const FieldDesc kFlowsStatFields[] = {
    SIM_WORDS(FlowsStat, applyedFlows, F_U32_ARRAY), SIM_WORDS(FlowsStat, encapDecap, F_U32_ARRAY),
    SIM_WORDS(FlowsStat, tag, F_U32_ARRAY),          SIM_WORDS(FlowsStat, metadata, F_U32_ARRAY),
    SIM_WORDS(FlowsStat, ct, F_U32_ARRAY),           SIM_WORDS(FlowsStat, ctBulk, F_U32_ARRAY),
    SIM_WORDS(FlowsStat, countersBulk, F_U32_ARRAY),
};

const char *const kFlowsStatUplinkKeys[] = {"flowsStat", nullptr};

} // namespace

const FieldTable flowsStatFields = fieldTable(kFlowsStatFields);
const ScenarioKeys flowsStatKeys = {nullptr, kFlowsStatUplinkKeys};

namespace {

qirt_en_MgmtIFFlowsStatCnt pair(uint32_t created, uint32_t destroyed)
{
    qirt_en_MgmtIFFlowsStatCnt p;
    p.created = created;
    p.destroyed = destroyed;
    return p;
}

/* A driver that has run for a while: every kind of object in use, the second port a little less busy. */
void defaultFlows(const Uplink &u, FlowsStat &flows)
{
    const uint32_t i = u.index % 4;
    flows.applyedFlows = pair(18244 - 3117 * i, 17690 - 3020 * i);
    flows.encapDecap = pair(96 + 8 * i, 88 + 8 * i);
    flows.tag = pair(4127 - 610 * i, 4019 - 598 * i);
    flows.metadata = pair(2051 - 305 * i, 1996 - 297 * i);
    flows.ct = pair(523406 - 81133 * i, 519872 - 80961 * i);
    flows.ctBulk = pair(81920 - 16384 * i, 79872 - 16384 * i);
    flows.countersBulk = pair(640 - 128 * i, 576 - 128 * i);
}

/* The counters an uplink starts with: the driver's own, the scenario's, then the ones kept. */
void makeFlows(const Uplink &u, FlowsStat &flows)
{
    defaultFlows(u, flows);
    applyUplinkFields(u, "flowsStat", flowsStatFields, &flows, sizeof(flows));
    state::getRecord(u.name, "flowsStat", flowsStatFields, &flows, sizeof(flows));
}

FlowsStat &flowsOf(const Uplink &u)
{
    static PerUplink<FlowsStat> all(makeFlows);
    return all.of(u);
}

} // namespace

VMK_ReturnStatus drvFlowsStatGet(Call &call)
{
    qirt_en_MgmtIFParam *param = paramOf(call);
    if (servedUplink(call) == nullptr) {
        return VMK_OK;
    }
    memcpy(call.parm[1], &flowsOf(*call.uplink), sizeof(qirt_en_MgmtIFFlowsStatCounters));
    param->status = VMK_OK;
    return VMK_OK;
}

VMK_ReturnStatus drvFlowsStatClean(Call &call)
{
    qirt_en_MgmtIFParam *param = paramOf(call);
    if (servedUplink(call) == nullptr) {
        return VMK_OK;
    }
    qirt_en_MgmtIFFlowsStatCounters &flows = flowsOf(*call.uplink);
    const qirt_en_MgmtIFFlowsStatCounters zero = {};
    if (memcmp(&flows, &zero, sizeof(zero)) != 0) {
        memset(&flows, 0, sizeof(flows));
        state::putRecord(call.uplink->name, "flowsStat", flowsStatFields, &flows, sizeof(flows));
    }
    param->status = VMK_OK;
    return VMK_OK;
}

} // namespace sim
