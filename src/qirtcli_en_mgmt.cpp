/*
 * qirtcli_en_mgmt.cpp: entry of qirtcli, start-up and the dispatch of the
 * requested operations.
 */
#include <stdint.h>
#include <string.h>

#include "qirtcli_common.h"
#include "qirtcli_ecn.h"
#include "qirtcli_en_mgmt.h"
#include "qirtcli_esxcli_form.h"

namespace {

/* What every dispatch step gets. */
struct DispatchContext {
    qirt_en_MgmtIFParam *param;
    qirt_en_MgmtIFUplinksNamesList *list;
};

/* Whether a step is one the command line asks for. */
typedef bool (*StepSelected)(const en_mgmt_ConfigT &c);
/* A step's result: 0 success, else the failure that ends the dispatch. */
typedef int (*StepRun)(DispatchContext &ctx);

enum FailureKind {
    FAIL_LINE,         /* print failLine, exit status 1 */
    FAIL_LINE_WITH_RC, /* print failLine formatted with the result, exit status 1 */
    FAIL_SILENT,       /* the step printed everything itself, exit status 1 */
    FAIL_PASS_RESULT   /* no line; the result becomes the exit status */
};

struct DispatchStep {
    StepSelected selected;
    StepRun run;
    FailureKind failure;
    const char *failLine;
};

const en_mgmt_ConfigT &c()
{
    return en_mgmt_Config;
}

int runGetAllUplinks(DispatchContext &ctx)
{
    en_mgmt_GetAllUplinks(ctx.param, ctx.list);
    return 0;
}

int runUplinkInfo(DispatchContext &ctx)
{
    return en_mgmt_GetUplinkInfo(ctx.param);
}
int runLinkInfo(DispatchContext &ctx)
{
    return en_mgmt_GetUplinkLinkInfo(ctx.param);
}
int runUplinkStatus(DispatchContext &ctx)
{
    return en_mgmt_GetUplinkStatus(ctx.param);
}
int runCoalesce(DispatchContext &ctx)
{
    return en_mgmt_GetCoalesceParams(ctx.param);
}
int runAdaptiveCoalesce(DispatchContext &ctx)
{
    return en_mgmt_GetAdaptiveCoalesceParams(ctx.param);
}
int runUplinksByPci(DispatchContext &ctx)
{
    return en_mgmt_GetUplinksByPCIAddress(c().pci, ctx.list);
}
int runRingStats(DispatchContext &ctx)
{
    return en_mgmt_GetRingsStatistics(ctx.param);
}
int runEcn(DispatchContext &ctx)
{
    return mgmt_ecn_ExecuteCmd(ctx.param, &en_mgmt_EcnCtx, mgmtHandle);
}
int runQueueStats(DispatchContext &ctx)
{
    return en_mgmt_GetRxQueuesStatistics(ctx.param);
}

int runSniffer(DispatchContext &ctx)
{
    return en_mgmt_SnifferDispatch(ctx.param, c().snifferOp);
}

int runSteeringDump(DispatchContext &ctx)
{
    return en_mgmt_SteeringDump(ctx.param, en_mgmt_Config.fliePath);
}

int runResourceDump(DispatchContext &ctx)
{
    const en_mgmt_RscDumpRequest &r = c().rscdump;
    if (r.menu != 0) {
        return en_mgmt_ResourceMenu(ctx.param, r.menuLong, r.menuIndex);
    }
    return en_mgmt_ResourceDump(ctx.param, r.segmentType, r.vhcaIdValid, r.vhcaId, r.index1, r.index2, r.numObj1,
                                r.numObj2, en_mgmt_Config.fliePath);
}

/* The address-sanitizer steps and the CR dump use the channel itself: without it each fails, without a call. */
int runAsnScan(DispatchContext &)
{
    if (mgmt5Handle == nullptr) {
        return -1;
    }
    return c().asnRunScan == 'x' ? mgmt_asn_RunScanXml(mgmt5Handle) : mgmt_asn_RunScanText(mgmt5Handle);
}

int runAsnStatDump(DispatchContext &)
{
    if (mgmt5Handle == nullptr) {
        return -1;
    }
    return mgmt_asn_RunStatDump(mgmt5Handle, c().asnRunStatDumpHeapID);
}

int runFlowsStat(DispatchContext &ctx)
{
    const bool named = en_mgmt_UplinkPresent(ctx.param) != 0;
    const char op = c().flowsStatOp;
    int rc = -1;
    if (op == 'g' || op == 'x') {
        const mgmt_flows_stat_PrintFormat format = op == 'g' ? mgmt_flows_stat_PrintTest : mgmt_flows_stat_PrintXml;
        if (named) {
            rc = mgmt_flows_stat_Get(mgmtHandle, ctx.param, format);
        } else if (mgmt5Handle != nullptr) {
            rc = mgmt_flows_stat_GetAllUplinks(mgmt5Handle, ctx.list, format);
        }
        if (rc != 0) {
            out_printf("ERROR: Cannot get flows stat counters: %d\n", rc);
        }
    } else if (op == 'c') {
        if (named) {
            rc = mgmt_flows_stat_Clean(mgmtHandle, ctx.param);
        } else if (mgmt5Handle != nullptr) {
            rc = mgmt_flows_stat_CleanAllUplinks(mgmt5Handle, ctx.list);
        }
        if (rc != 0) {
            out_printf("ERROR: Cannot clean flows stat counters: %d\n", rc);
        }
    } else {
        out_printf("ERROR: Unknown flows stat operation %c\n", op);
    }
    if (rc != 0) {
        out_puts("ERROR: en_mgmt_FlowsStat failed");
    }
    return rc;
}

int runCrDump(DispatchContext &ctx)
{
    if (mgmt5Handle == nullptr) {
        return -1;
    }
    return mgmt_cr_dump_Print(mgmt5Handle, ctx.param);
}

int runRssEngine(DispatchContext &ctx)
{
    return en_mgmt_GetRssEngine(ctx.param, c().rssEngineQueueId);
}
int runDvxList(DispatchContext &ctx)
{
    return en_mgmt_GetDvxList(ctx.param);
}
int runVportInfo(DispatchContext &ctx)
{
    return en_mgmt_GetVportInfo(ctx.param, c().vport.id);
}
int runConnTrack(DispatchContext &ctx)
{
    return en_mgmt_GetConnTrack(ctx.param, c().connTrackHwId, c().connTrackFormat);
}

int runFwTracer(DispatchContext &ctx)
{
    int rc = -1;
    switch (c().fwTracerOp) {
    case 'e':
        rc = mgmt_fw_tracer_Enable(mgmtHandle, ctx.param);
        break;
    case 'd':
        rc = mgmt_fw_tracer_Disable(mgmtHandle, ctx.param);
        break;
    case 's':
        if (en_mgmt_UplinkPresent(ctx.param) != 0) {
            rc = mgmt_fw_tracer_PrintStatus(mgmtHandle, ctx.param);
        } else if (mgmt5Handle != nullptr) {
            rc = mgmt_fw_tracer_PrintStatusAll(mgmt5Handle, ctx.list);
        }
        break;
    default:
        out_printf("ERROR: Unknown fw tracer operation %c\n", c().fwTracerOp);
        break;
    }
    if (rc != 0) {
        out_puts("ERROR: en_mgmt_FwTracer failed");
    }
    return rc;
}

int runTimeoutConfig(DispatchContext &ctx)
{
    return en_mgmt_GetTimeoutConfig(ctx.param);
}
int runFwPagesStatDump(DispatchContext &ctx)
{
    return en_mgmt_FwPagesStatDump(ctx.param);
}
int runNvConfig(DispatchContext &)
{
    return en_mgmt_SetNVConfig(&en_mgmt_Config.nvConfig.sbdf, en_mgmt_Config.nvConfig.profile);
}
int runUplinkProps(DispatchContext &ctx)
{
    return en_mgmt_GetUplinkProps(ctx.param);
}

/*
 * The operations in the order they run, whatever the order of the options.
 * The first one that fails ends the dispatch.
 */
const DispatchStep en_mgmt_DispatchTable[] = {
    {[](const en_mgmt_ConfigT &o) { return o.uplinksList != 0; }, runGetAllUplinks, FAIL_SILENT, nullptr},
    {[](const en_mgmt_ConfigT &o) { return o.uplinkInfo != 0; }, runUplinkInfo, FAIL_LINE,
     "ERROR: en_mgmt_GetUplinkInfo failed"},
    {[](const en_mgmt_ConfigT &o) { return o.uplinkLinkInfo != 0; }, runLinkInfo, FAIL_LINE,
     "ERROR: en_mgmt_GetUplinkLinkInfo failed"},
    {[](const en_mgmt_ConfigT &o) { return o.uplinkStatus != 0; }, runUplinkStatus, FAIL_LINE,
     "ERROR: en_mgmt_GetUplinkStatus failed"},
    {[](const en_mgmt_ConfigT &o) { return o.coalesceParams != 0; }, runCoalesce, FAIL_LINE,
     "ERROR: en_mgmt_GetCoalesceParams failed"},
    {[](const en_mgmt_ConfigT &o) { return o.adaptiveCoalesceParams != 0; }, runAdaptiveCoalesce, FAIL_LINE,
     "ERROR: en_mgmt_GetAdaptiveCoalesceParams failed"},
    {[](const en_mgmt_ConfigT &o) { return o.uplinksFromPci != 0; }, runUplinksByPci, FAIL_LINE,
     "ERROR: en_mgmt_GetUplinksByPCIAddress failed"},
    {[](const en_mgmt_ConfigT &o) { return o.ringStats != 0; }, runRingStats, FAIL_LINE,
     "ERROR: en_mgmt_GetRingsStatistics failed"},
    {[](const en_mgmt_ConfigT &) { return en_mgmt_EcnCtx.operation != 0; }, runEcn, FAIL_LINE,
     "ERROR: mgmt_ecn_ExecuteCmd failed"},
    {[](const en_mgmt_ConfigT &o) { return o.queueStats != 0; }, runQueueStats, FAIL_LINE,
     "ERROR: en_mgmt_GetQueueStatistics failed"},
    {[](const en_mgmt_ConfigT &o) { return o.snifferOp != 0; }, runSniffer, FAIL_SILENT, nullptr},
    {[](const en_mgmt_ConfigT &o) { return o.steeringDump != 0; }, runSteeringDump, FAIL_LINE,
     "ERROR: en_mgmt_SteeringDump failed"},
    {[](const en_mgmt_ConfigT &o) { return o.resourceDump != 0; }, runResourceDump, FAIL_LINE,
     "ERROR: en_mgmt_ResourceDump failed"},
    {[](const en_mgmt_ConfigT &o) { return o.asnRunScan != 0; }, runAsnScan, FAIL_LINE,
     "ERROR: mgmt_asn_RunScan failed"},
    {[](const en_mgmt_ConfigT &o) { return o.asnRunStatDump != 0; }, runAsnStatDump, FAIL_LINE_WITH_RC,
     "ERROR: mgmt_asn_RunStatDump failed %d\n"},
    {[](const en_mgmt_ConfigT &o) { return o.flowsStatOp != 0; }, runFlowsStat, FAIL_SILENT, nullptr},
    {[](const en_mgmt_ConfigT &o) { return o.crDumpPrint != 0; }, runCrDump, FAIL_LINE,
     "ERROR: mgmt_cr_dump_Print failed"},
    {[](const en_mgmt_ConfigT &o) { return o.rssEngine != 0; }, runRssEngine, FAIL_LINE,
     "ERROR: en_mgmt_GetRssEngine failed"},
    {[](const en_mgmt_ConfigT &o) { return o.dvxList != 0; }, runDvxList, FAIL_LINE,
     "ERROR: en_mgmt_GetDvxList failed"},
    {[](const en_mgmt_ConfigT &o) { return o.vport.valid != 0; }, runVportInfo, FAIL_LINE,
     "ERROR: en_mgmt_GetVportInfo failed"},
    {[](const en_mgmt_ConfigT &o) { return o.connTrack != 0; }, runConnTrack, FAIL_LINE,
     "ERROR: en_mgmt_GetConnTrack failed"},
    {[](const en_mgmt_ConfigT &o) { return o.fwTracerOp != 0; }, runFwTracer, FAIL_SILENT, nullptr},
    {[](const en_mgmt_ConfigT &o) { return o.timeoutConfig != 0; }, runTimeoutConfig, FAIL_LINE,
     "ERROR: en_mgmt_GetTimeoutConfig failed"},
    {[](const en_mgmt_ConfigT &o) { return o.fwPagesStatDump != 0; }, runFwPagesStatDump, FAIL_LINE,
     "ERROR: en_mgmt_FwPagesStatDump failed"},
    {[](const en_mgmt_ConfigT &o) { return o.nvConfig.applyProfile != 0 && o.nvConfig.hasSbdf != 0; }, runNvConfig,
     FAIL_PASS_RESULT, nullptr},
    {[](const en_mgmt_ConfigT &o) { return o.uplinkProps != 0; }, runUplinkProps, FAIL_LINE,
     "ERROR: en_mgmt_GetUplinkProps failed"},
};
static_assert(sizeof(en_mgmt_DispatchTable) / sizeof(en_mgmt_DispatchTable[0]) == 26, "26 dispatch steps");

/* Runs the selected steps in order; returns the exit status they give. */
int en_mgmt_Dispatch(DispatchContext &ctx)
{
    for (const DispatchStep &step : en_mgmt_DispatchTable) {
        if (!step.selected(en_mgmt_Config)) {
            continue;
        }
        const int result = step.run(ctx);
        if (result == 0) {
            continue;
        }
        switch (step.failure) {
        case FAIL_LINE:
            out_puts(step.failLine);
            return 1;
        case FAIL_LINE_WITH_RC:
            out_printf(step.failLine, result);
            return 1;
        case FAIL_SILENT:
            return 1;
        case FAIL_PASS_RESULT:
            return result;
        }
    }
    return 0;
}

/* Closes the channel when it was opened; the handle is not used again. */
void closeChannel(int qirt5Init)
{
    if (qirt5Init == 0) {
        vmk_MgmtUserDestroy(mgmt5Handle);
        mgmt5Handle = nullptr;
    }
}

} // namespace

int main(int argc, char **argv)
{
    int rc = 0;
    qirt_en_MgmtIFParam comKernelParams;
    qirt_en_MgmtIFUplinksNamesList qirt5Uplinks;
    uint64_t my_cookie = QIRTCLI_MGMT_COOKIE;

    /* Before anything is opened: no file may take the place of a standard descriptor. */
    if (out_open_standard_fds() != 0) {
        qirtcli_exit(1);
    }
    out_init();
    /* esxcli's and a support bundle's forms (after out_init: the form may put stdout elsewhere). */
    esxcli_form_Start(&argc, &argv);
    memset(&comKernelParams, 0, sizeof(comKernelParams));

    const int qirt5Init = vmk_MgmtUserInit(&qirt5_en_MgmtSig, my_cookie, &mgmt5Handle);
    memset(&qirt5Uplinks, 0, sizeof(qirt5Uplinks));
    if (qirt5Init == 0 && en_mgmt_GetUplinksForDrv(&comKernelParams, &mgmt5Handle, &qirt5Uplinks) != 0) {
        mgmt_SyslogErr("Query Zenkor-4/5 driver uplinks failed");
        mgmt_SyslogErr("for Zenkor-4/5 required driver ver. 4.X.12.10 or greater\n");
    }

    memset(&en_mgmt_Config, 0, sizeof(en_mgmt_Config));
    strncpy(en_mgmt_Config.uplinkName, "None", sizeof(en_mgmt_Config.uplinkName));

    rc = en_mgmt_ParseArgv(argc, argv);
    if (rc != 0) {
        out_puts("ERROR: Failed to parse qirtcli arguments");
        closeChannel(qirt5Init);
        qirtcli_exit(rc);
    }

    if (strcmp(en_mgmt_Config.uplinkName, "None") != 0) {
        en_mgmt_SetUplinkMgmtHandle(en_mgmt_Config.uplinkName, &mgmtHandle, &qirt5Uplinks);
        if (mgmtHandle == nullptr) {
            closeChannel(qirt5Init);
            qirtcli_exit(1);
        }
    }

    memset(comKernelParams.uplinkName, 0, sizeof(comKernelParams.uplinkName));
    strncpy(reinterpret_cast<char *>(comKernelParams.uplinkName), en_mgmt_Config.uplinkName,
            sizeof(comKernelParams.uplinkName));

    esxcli_xml_begin_output();
    DispatchContext ctx = {&comKernelParams, &qirt5Uplinks};
    rc = en_mgmt_Dispatch(ctx);
    esxcli_xml_end_output();

    closeChannel(qirt5Init);
    qirtcli_exit(rc);
}
