/*
 * qirtcli_fw_tracer.cpp: the firmware tracer of an uplink: enable, disable,
 * and its state with its event counters, for one uplink or for all.
 *
 * Both tracer callbacks carry the Param record in one direction only, to the
 * driver: the driver can never write its status, so whatever status the
 * record holds after the call is the one it held before. Each operation
 * therefore clears the status first; a value left there by an earlier
 * request of the run would otherwise fail the tracer request.
 */
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "qirtcli_common.h"
#include "qirtcli_en_mgmt.h"

namespace {

const size_t kErrorTextSize = 256;

/* Texts of the tracer states, by value. */
const char *const kFwTracerStateNames[] = {
    "UNKNOWN",       /* QIRT_EN_MGMT_IF_FW_TRACER_UNKNOWN */
    "NOT SUPPORTED", /* QIRT_EN_MGMT_IF_FW_TRACER_NOT_SUPPORTED */
    "ENABLED",       /* QIRT_EN_MGMT_IF_FW_TRACER_ENABLED */
    "DISABLED",      /* QIRT_EN_MGMT_IF_FW_TRACER_DISABLED */
};
const uint32_t kFwTracerStateCount = sizeof(kFwTracerStateNames) / sizeof(kFwTracerStateNames[0]);
static_assert(QIRT_EN_MGMT_IF_FW_TRACER_DISABLED + 1 == sizeof(kFwTracerStateNames) / sizeof(kFwTracerStateNames[0]),
              "one text per tracer state");

const char *mgmt_fw_tracer_StateToString(uint32_t state)
{
    return state < kFwTracerStateCount ? kFwTracerStateNames[state]
                                       : kFwTracerStateNames[QIRT_EN_MGMT_IF_FW_TRACER_UNKNOWN];
}

/* The counters of a state answer, in the order they are shown, by their place in the packed record. */
struct FwTracerCounterRow {
    const char *fieldName;
    size_t offset;
};

const FwTracerCounterRow kFwTracerCounterRows[] = {
    {"Printed logs", offsetof(qirt_en_MgmtIFFwTracerState, printedLogs)},
    {"Excluded logs", offsetof(qirt_en_MgmtIFFwTracerState, excluded)},
    {"Events", offsetof(qirt_en_MgmtIFFwTracerState, parsedEvents)},
    {"Error events", offsetof(qirt_en_MgmtIFFwTracerState, errorEvents)},
    {"Unknown events", offsetof(qirt_en_MgmtIFFwTracerState, unknownEvents)},
    {"Fw lost events", offsetof(qirt_en_MgmtIFFwTracerState, fwLostEvents)},
    {"Fw buf overrun", offsetof(qirt_en_MgmtIFFwTracerState, fwBufOverrun)},
};

int mgmt_fw_tracer_SetState(vmk_MgmtUserHandle mgmtUserHandle, qirt_en_MgmtIFParam *comKernelParams,
                            qirt_en_MgmtIFFwTracerStateValue requested)
{
    qirt_en_MgmtIFFwTracerState state;
    memset(&state, 0, sizeof(state));
    state.state = requested;
    char errorText[kErrorTextSize] = {0};

    comKernelParams->status = 0;
    const int rc = vmk_MgmtUserCallbackInvokeInt(mgmtUserHandle, 0, QIRT_EN_MGMTIF_CB_SET_FW_TRACER_STATE, 2,
                                                 comKernelParams, &state);
    const uint32_t status = comKernelParams->status;
    const bool failed = rc != 0 || status != 0;
    if (failed) {
        out_printf("ERROR: QIRT_EN_MGMTIF_CB_SET_FW_TRACER_STATE failed: rc=%d, status=0x%x\n", rc, status);
        snprintf(errorText, kErrorTextSize - 1, "Failed: rc=%d, status=0x%x", rc, status);
    }

    const en_mgmt_UplinkNameText name = en_mgmt_UplinkName(comKernelParams->uplinkName);
    xml_list_begin("structure");
    xml_struct_begin("FwTracerSetState");
    xml_struct_str_field("Uplink", name.text);
    xml_struct_str_field("Requested", mgmt_fw_tracer_StateToString(requested));
    xml_struct_str_field("Current", failed ? mgmt_fw_tracer_StateToString(QIRT_EN_MGMT_IF_FW_TRACER_UNKNOWN)
                                           : mgmt_fw_tracer_StateToString(state.state));
    xml_struct_str_field("Status", failed ? errorText : "OK");
    xml_struct_end();
    xml_list_end();
    return failed ? -1 : 0;
}

/* Prints one "FwTracerGetState" structure; the counters are shown on failure too. */
int mgmt_fw_tracer_GetState(vmk_MgmtUserHandle mgmtUserHandle, qirt_en_MgmtIFParam *comKernelParams)
{
    qirt_en_MgmtIFFwTracerState state;
    memset(&state, 0, sizeof(state));
    char errorText[kErrorTextSize] = {0};

    comKernelParams->status = 0;
    const int rc = vmk_MgmtUserCallbackInvokeInt(mgmtUserHandle, 0, QIRT_EN_MGMTIF_CB_GET_FW_TRACER_STATE, 2,
                                                 comKernelParams, &state);
    const uint32_t status = comKernelParams->status;
    const char *stateText = nullptr;
    int result = 0;
    if (rc != 0 || status != 0) {
        out_printf("ERROR: QIRT_EN_MGMTIF_CB_GET_FW_TRACER_STATE failed: rc=%d, status=0x%x\n", rc, status);
        snprintf(errorText, kErrorTextSize - 1, "Failed: rc=%d, status=0x%x", rc, status);
        stateText = errorText;
        result = -1;
    } else {
        stateText = mgmt_fw_tracer_StateToString(state.state);
    }

    const en_mgmt_UplinkNameText name = en_mgmt_UplinkName(comKernelParams->uplinkName);
    xml_struct_begin("FwTracerGetState");
    xml_struct_str_field("Uplink", name.text);
    xml_struct_str_field("State", stateText);
    for (const FwTracerCounterRow &row : kFwTracerCounterRows) {
        xml_struct_uint_field(row.fieldName, packed_u32_at(&state, row.offset));
    }
    xml_struct_end();
    return result;
}

} // namespace

int mgmt_fw_tracer_Enable(vmk_MgmtUserHandle mgmtUserHandle, qirt_en_MgmtIFParam *comKernelParams)
{
    return mgmt_fw_tracer_SetState(mgmtUserHandle, comKernelParams, QIRT_EN_MGMT_IF_FW_TRACER_ENABLED);
}

int mgmt_fw_tracer_Disable(vmk_MgmtUserHandle mgmtUserHandle, qirt_en_MgmtIFParam *comKernelParams)
{
    return mgmt_fw_tracer_SetState(mgmtUserHandle, comKernelParams, QIRT_EN_MGMT_IF_FW_TRACER_DISABLED);
}

int mgmt_fw_tracer_PrintStatus(vmk_MgmtUserHandle mgmtUserHandle, qirt_en_MgmtIFParam *comKernelParams)
{
    xml_list_begin("structure");
    const int rc = mgmt_fw_tracer_GetState(mgmtUserHandle, comKernelParams);
    xml_list_end();
    return rc;
}

int mgmt_fw_tracer_PrintStatusAll(vmk_MgmtUserHandle mgmtUserHandle, qirt_en_MgmtIFUplinksNamesList *uplinks)
{
    xml_list_begin("structure");
    const unsigned count = en_mgmt_ListCount(uplinks);
    for (unsigned i = 0; i < count; i++) {
        qirt_en_MgmtIFParam param = en_mgmt_ListParam(uplinks, i);
        /* A failing uplink shows its error in its own structure; the loop goes on. */
        (void)mgmt_fw_tracer_GetState(mgmtUserHandle, &param);
    }
    xml_list_end();
    return 0;
}
