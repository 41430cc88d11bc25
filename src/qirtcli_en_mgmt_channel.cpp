/*
 * qirtcli_en_mgmt_channel.cpp: the management API signature shared with the
 * driver, the two handles and the uplink selection.
 */
#include <string.h>

#include "qirtcli_common.h"
#include "qirtcli_en_mgmt.h"

#define IN VMK_MGMT_PARMTYPE_IN
#define OUT VMK_MGMT_PARMTYPE_OUT
#define INOUT VMK_MGMT_PARMTYPE_INOUT

/* One row of the callback table: the code runs in the kernel, synchronously. */
#define QIRT_CB(id, n, s0, t0, s1, t1, s2, t2)                                                                         \
    {                                                                                                                  \
        VMK_MGMT_CALLBACK_KERNEL, nullptr, 1, n, {s0, s1, s2, 0}, {t0, t1, t2, IN}, QIRT_EN_MGMTIF_CB_##id             \
    }

/* Each size is the size of the record the parameter points to; 0 for no parameter. */
#define PARAM sizeof(qirt_en_MgmtIFParam)
#define STRBUF sizeof(qirt_en_MgmtIFStringBuffer)

vmk_MgmtCallbackInfo qirt_en_MgmtCallbacks[QIRT_EN_MGMT_API_NUM_CALLBACKS] = {
    QIRT_CB(GET_DRVINFO, 2, PARAM, INOUT, sizeof(qirt_en_MgmtIFDrvInfo), OUT, 0, IN),
    QIRT_CB(GET_PERMENANT_MACADDR, 2, PARAM, INOUT, sizeof(qirt_en_MgmtIFPermAddr), OUT, 0, IN),
    QIRT_CB(GET_UPLINK_STATUS, 2, PARAM, INOUT, sizeof(qirt_en_MgmtIFUplinkStatus), OUT, 0, IN),
    QIRT_CB(GET_LINK_STATUS, 2, PARAM, INOUT, sizeof(qirt_en_MgmtIFLinkStatus), OUT, 0, IN),
    QIRT_CB(GET_WOL, 2, PARAM, INOUT, sizeof(qirt_en_MgmtIFUplinkWolState), OUT, 0, IN),
    QIRT_CB(GET_COALESCE, 2, PARAM, INOUT, sizeof(qirt_en_MgmtIFUplinkCoalesceParams), OUT, 0, IN),
    QIRT_CB(GET_STAT_COUNT, 2, PARAM, INOUT, sizeof(qirt_en_MgmtIFStatCount), OUT, 0, IN),
    QIRT_CB(GET_STAT_STRINGS, 2, PARAM, INOUT, sizeof(qirt_en_MgmtIFStatStrings), OUT, 0, IN),
    QIRT_CB(GET_STAT_COUNTERS, 2, PARAM, INOUT, sizeof(qirt_en_MgmtIFStatCounters), OUT, 0, IN),
    QIRT_CB(GET_UPLINK_BY_PCI_ADDR, 2, sizeof(qirt_en_MgmtIFPciAddr), IN, sizeof(qirt_en_MgmtIFUplinkNames), OUT, 0,
            IN),
    QIRT_CB(GET_PCI_ADDR, 2, PARAM, INOUT, sizeof(qirt_en_MgmtIFPciAddr), OUT, 0, IN),
    QIRT_CB(GET_UPLINKS_LIST, 2, PARAM, INOUT, sizeof(qirt_en_MgmtIFUplinksNamesList), OUT, 0, IN),
    QIRT_CB(SNIFFER_ENABLE, 1, PARAM, INOUT, 0, IN, 0, IN),
    QIRT_CB(SNIFFER_QUERY, 1, PARAM, INOUT, 0, IN, 0, IN),
    QIRT_CB(SNIFFER_DISABLE, 1, PARAM, INOUT, 0, IN, 0, IN),
    QIRT_CB(ECN_CMD, 2, PARAM, INOUT, sizeof(qirt_en_MgmtIFEcnParams), INOUT, 0, IN),
    QIRT_CB(GET_RX_QUEUES_STATS, 2, PARAM, INOUT, QIRT_EN_MGMTIF_RX_QUEUES_STATS_LEN, INOUT, 0, IN),
    QIRT_CB(ETS_CMD, 2, PARAM, INOUT, QIRT_EN_MGMTIF_ETS_CMD_SIZE, INOUT, 0, IN),
    QIRT_CB(STEERING_DUMP, 3, PARAM, INOUT, QIRT_EN_MGMTIF_STEERING_CHUNK_SIZE, INOUT, sizeof(vmk_Bool), INOUT),
    QIRT_CB(FLOWS_STAT_GET, 2, PARAM, INOUT, sizeof(qirt_en_MgmtIFFlowsStatCounters), INOUT, 0, IN),
    QIRT_CB(FLOWS_STAT_CLEAN, 1, PARAM, INOUT, 0, IN, 0, IN),
    QIRT_CB(ASN_SCAN, 1, sizeof(qirt_en_MgmtIFAsnScanResult), OUT, 0, IN, 0, IN),
    QIRT_CB(ASN_STAT_DUMP, 2, sizeof(qirt_en_MgmtIFAsnStatDump), IN, sizeof(qirt_en_MgmtIFAsnStatDumpResult), OUT, 0,
            IN),
    QIRT_CB(CR_DUMP, 2, PARAM, INOUT, sizeof(qirt_en_MgmtIFCrDumpOut), INOUT, 0, IN),
    QIRT_CB(GET_RSS_ENGINE, 3, sizeof(qirt_en_MgmtIFRssEngineConfig), IN, PARAM, INOUT, STRBUF, INOUT),
    QIRT_CB(GET_DVX_INFO, 3, sizeof(qirt_en_MgmtIFDvxConfig), IN, PARAM, INOUT, STRBUF, INOUT),
    QIRT_CB(GET_VPORT_INFO, 3, sizeof(qirt_en_MgmtIFVportConfig), IN, PARAM, INOUT, STRBUF, INOUT),
    QIRT_CB(SET_ALL_VFS_ADMIN_STATE, 2, PARAM, INOUT, QIRT_EN_MGMTIF_VFS_ADMIN_STATE_SIZE, IN, 0, IN),
    QIRT_CB(GET_CONN_TRACK, 3, sizeof(qirt_en_MgmtIFConnTrackConfig), IN, PARAM, INOUT, STRBUF, INOUT),
    QIRT_CB(GET_FW_TRACER_STATE, 2, PARAM, IN, sizeof(qirt_en_MgmtIFFwTracerState), OUT, 0, IN),
    QIRT_CB(SET_FW_TRACER_STATE, 2, PARAM, IN, sizeof(qirt_en_MgmtIFFwTracerState), INOUT, 0, IN),
    QIRT_CB(RESOURCE_DUMP, 3, PARAM, INOUT, sizeof(qirt_en_MgmtIFRscDumpConfig), INOUT, STRBUF, INOUT),
    QIRT_CB(RESOURCE_MENU, 3, PARAM, INOUT, sizeof(qirt_en_MgmtIFRscMenuConfig), INOUT, STRBUF, INOUT),
    QIRT_CB(GET_TIMEOUT_CONFIG, 2, PARAM, INOUT, STRBUF, INOUT, 0, IN),
    QIRT_CB(FW_PAGES_STAT_DUMP, 1, PARAM, INOUT, 0, IN, 0, IN),
    QIRT_CB(SET_NV_CONFIG, 1, sizeof(qirt_en_MgmtIFNvConfig), INOUT, 0, IN, 0, IN),
    QIRT_CB(STRESS_PLUGIN_OPS, 2, QIRT_EN_MGMTIF_STRESS_PLUGIN_OPS_SIZE, INOUT, STRBUF, INOUT, 0, IN),
    QIRT_CB(COVERAGE_REQ, 1, QIRT_EN_MGMTIF_COVERAGE_REQ_SIZE, INOUT, 0, IN, 0, IN),
    QIRT_CB(GET_UPLINK_PROPS, 2, PARAM, INOUT, STRBUF, INOUT, 0, IN),
};

#undef QIRT_CB
#undef PARAM
#undef STRBUF
#undef IN
#undef OUT
#undef INOUT

vmk_MgmtApiSignature qirt5_en_MgmtSig = {
    QIRT_EN_MGMT_API_VERSION,       {QIRT_EN_MGMT_API_NAME}, {QIRT_EN_MGMT_API_VENDOR},
    QIRT_EN_MGMT_API_NUM_CALLBACKS, qirt_en_MgmtCallbacks,
};

vmk_MgmtUserHandle mgmt5Handle = nullptr;
vmk_MgmtUserHandle mgmtHandle = nullptr;

int en_mgmt_GetUplinksForDrv(qirt_en_MgmtIFParam *comKernelParams, vmk_MgmtUserHandle *mgmtHandlePtr,
                             qirt_en_MgmtIFUplinksNamesList *uplinksList)
{
    return vmk_MgmtUserCallbackInvokeInt(*mgmtHandlePtr, 0, QIRT_EN_MGMTIF_CB_GET_UPLINKS_LIST, 2, comKernelParams,
                                         uplinksList);
}

unsigned en_mgmt_ListCount(const qirt_en_MgmtIFUplinksNamesList *list)
{
    unsigned count = list->numOfUplinks;
    return count > QIRT_EN_MGMTIF_MAX_UPLINKS ? QIRT_EN_MGMTIF_MAX_UPLINKS : count;
}

qirt_en_MgmtIFParam en_mgmt_ListParam(const qirt_en_MgmtIFUplinksNamesList *list, unsigned i)
{
    qirt_en_MgmtIFParam param;
    memset(&param, 0, sizeof(param));
    memcpy(param.uplinkName, list->uplinkName[i], sizeof(param.uplinkName));
    return param;
}

void en_mgmt_SetUplinkMgmtHandle(const char uplinkName[QIRT_EN_MGMTIF_UPLINK_NAME_LEN],
                                 vmk_MgmtUserHandle *mgmtHandlePtr,
                                 const qirt_en_MgmtIFUplinksNamesList *qirt5uplinksLst)
{
    *mgmtHandlePtr = nullptr;
    for (unsigned i = 0; i < en_mgmt_ListCount(qirt5uplinksLst); i++) {
        if (strncmp(uplinkName, reinterpret_cast<const char *>(qirt5uplinksLst->uplinkName[i]), 10) == 0) {
            *mgmtHandlePtr = mgmt5Handle;
            return;
        }
    }
    out_printf("ERROR: Specified \"%s\" not recognized by Brivanta driver\n", uplinkName);
    out_puts("ERROR: for Zenkor-4/5 required driver ver. 4.X.12.10 or greater\n");
}

int en_mgmt_UplinkPresent(const qirt_en_MgmtIFParam *comKernelParams)
{
    return strcmp(en_mgmt_UplinkName(comKernelParams->uplinkName).text, "None") != 0;
}

int en_mgmt_InvokeQuery(qirt_en_MgmtIFCBs id, qirt_en_MgmtIFParam *comKernelParams, void *answer, const char *failLine)
{
    const VMK_ReturnStatus rc = vmk_MgmtUserCallbackInvokeInt(mgmtHandle, 0, id, 2, comKernelParams, answer);
    const uint32_t status = comKernelParams->status;
    if (rc != 0 || status != 0) {
        out_puts(failLine);
        return 1;
    }
    return 0;
}
