/*
 * sim_fw_tracer.cpp: the driver's firmware tracer of each uplink.
 *
 * The tracer state of each uplink is kept from run to run (the state file,
 * sim_state.h): SET_FW_TRACER_STATE changes it (a tracer that is not
 * supported stays so). The tracer callbacks carry the Param record in only,
 * so a request for an uplink the driver does not list answers VMK_NOT_FOUND
 * as the call's result.
 *
 * Scenario keys besides the common ones:
 *   uplink object "fwTracer": the uplink's tracer at start, by field of the
 *       state record: {"state": 1, "printedLogs": 10, ...}
 */
#include <string.h>

#include "sim_driver.h"
#include "sim_state.h"

namespace sim {

namespace {

typedef qirt_en_MgmtIFFwTracerState TracerState;

const FieldDesc kFwTracerStateFields[] = {
    SIM_FIELD(TracerState, state, F_U32),         SIM_FIELD(TracerState, printedLogs, F_U32),
    SIM_FIELD(TracerState, fwLostEvents, F_U32),  SIM_FIELD(TracerState, fwBufOverrun, F_U32),
    SIM_FIELD(TracerState, parsedEvents, F_U32),  SIM_FIELD(TracerState, errorEvents, F_U32),
    SIM_FIELD(TracerState, unknownEvents, F_U32), SIM_FIELD(TracerState, excluded, F_U32),
};

const char *const kFwTracerUplinkKeys[] = {"fwTracer", nullptr};

} // namespace

const FieldTable fwTracerStateFields = fieldTable(kFwTracerStateFields);
const ScenarioKeys fwTracerKeys = {nullptr, kFwTracerUplinkKeys};

namespace {

/* The tracer of a driver that has run for a while: on and busy on the even uplinks, off on the others. */
void defaultTracer(const Uplink &u, TracerState &tracer)
{
    memset(&tracer, 0, sizeof(tracer));
    if (u.index % 2 == 0) {
        tracer.state = QIRT_EN_MGMT_IF_FW_TRACER_ENABLED;
        tracer.printedLogs = 14230 + 97 * u.index;
        tracer.excluded = 112;
        tracer.parsedEvents = 14349 + 97 * u.index;
        tracer.unknownEvents = 7;
        tracer.fwLostEvents = 3;
    } else {
        tracer.state = QIRT_EN_MGMT_IF_FW_TRACER_DISABLED;
    }
}

/* The tracer an uplink starts with: the driver's own, the scenario's, then the one kept (unless not supported). */
void makeTracer(const Uplink &u, TracerState &tracer)
{
    defaultTracer(u, tracer);
    applyUplinkFields(u, "fwTracer", fwTracerStateFields, &tracer, sizeof(tracer));
    if (tracer.state != QIRT_EN_MGMT_IF_FW_TRACER_NOT_SUPPORTED) {
        state::getRecord(u.name, "fwTracer", fwTracerStateFields, &tracer, sizeof(tracer));
    }
}

TracerState &tracerOf(const Uplink &u)
{
    static PerUplink<TracerState> all(makeTracer);
    return all.of(u);
}

} // namespace

VMK_ReturnStatus drvGetFwTracerState(Call &call)
{
    if (call.uplink == nullptr) {
        return VMK_NOT_FOUND;
    }
    memcpy(call.parm[1], &tracerOf(*call.uplink), sizeof(qirt_en_MgmtIFFwTracerState));
    return VMK_OK;
}

VMK_ReturnStatus drvSetFwTracerState(Call &call)
{
    if (call.uplink == nullptr) {
        return VMK_NOT_FOUND;
    }
    auto *request = reinterpret_cast<qirt_en_MgmtIFFwTracerState *>(call.parm[1]);
    const uint32_t requested = request->state;
    qirt_en_MgmtIFFwTracerState &tracer = tracerOf(*call.uplink);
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
