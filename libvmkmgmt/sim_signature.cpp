/*
 * sim_signature.cpp: the API signature as the driver registers it, with
 * what the simulated driver needs to serve each callback. Written from the
 * driver's side; the channel compares the tool's signature with it.
 */
#include "sim_driver.h"

namespace sim {

namespace {

constexpr vmk_MgmtParmType I = VMK_MGMT_PARMTYPE_IN;
constexpr vmk_MgmtParmType O = VMK_MGMT_PARMTYPE_OUT;
constexpr vmk_MgmtParmType B = VMK_MGMT_PARMTYPE_INOUT;

/* Offset of the status field in the Param record. */
constexpr uint32_t PS = 32;

// clang-format off
const DriverCallback g_driverCallbacks[] = {
    /* id  name                       n  sizes                 types         Param status(parm, offset) fields per parameter                                       handler */
    {16, "GET_DRVINFO",               2, {36, 128, 0, 0},      {B, O, I, I}, 0, 0, PS, {&paramFields, &drvInfoFields, nullptr, nullptr},                    drvGetDrvInfo},
    {17, "GET_PERMENANT_MACADDR",     2, {36, 6, 0, 0},        {B, O, I, I}, 0, 0, PS, {&paramFields, &permAddrFields, nullptr, nullptr},                   drvGetPermanentMacAddr},
    {18, "GET_UPLINK_STATUS",         2, {36, 4, 0, 0},        {B, O, I, I}, 0, 0, PS, {&paramFields, &uplinkStatusFields, nullptr, nullptr},               drvGetUplinkStatus},
    {19, "GET_LINK_STATUS",           2, {36, 1188, 0, 0},     {B, O, I, I}, 0, 0, PS, {&paramFields, &linkStatusFields, nullptr, nullptr},                 drvGetLinkStatus},
    {20, "GET_WOL",                   2, {36, 24, 0, 0},       {B, O, I, I}, 0, 0, PS, {&paramFields, &wolFields, nullptr, nullptr},                        drvGetWol},
    {21, "GET_COALESCE",              2, {36, 64, 0, 0},       {B, O, I, I}, 0, 0, PS, {&paramFields, &coalesceFields, nullptr, nullptr},                   drvGetCoalesce},
    {22, "GET_STAT_COUNT",            2, {36, 4, 0, 0},        {B, O, I, I}, 0, 0, PS, {&paramFields, &statCountFields, nullptr, nullptr},                  drvGetStatCount},
    {23, "GET_STAT_STRINGS",          2, {36, 262148, 0, 0},   {B, O, I, I}, 0, 0, PS, {&paramFields, &statStringsFields, nullptr, nullptr},                drvGetStatStrings},
    {24, "GET_STAT_COUNTERS",         2, {36, 32772, 0, 0},    {B, O, I, I}, 0, 0, PS, {&paramFields, &statCountersFields, nullptr, nullptr},               drvGetStatCounters},
    {25, "GET_UPLINK_BY_PCI_ADDR",    2, {5, 69, 0, 0},        {I, O, I, I}, -1, 1, 65, {&pciAddrFields, &uplinkNamesFields, nullptr, nullptr},             drvGetUplinkByPciAddr},
    {26, "GET_PCI_ADDR",              2, {36, 5, 0, 0},        {B, O, I, I}, 0, 0, PS, {&paramFields, &pciAddrFields, nullptr, nullptr},                    drvGetPciAddr},
    {27, "GET_UPLINKS_LIST",          2, {36, 1029, 0, 0},     {B, O, I, I}, 0, 0, PS, {&paramFields, &uplinksListFields, nullptr, nullptr},                drvGetUplinksList},
    {28, "SNIFFER_ENABLE",            1, {36, 0, 0, 0},        {B, I, I, I}, 0, 0, PS, {&paramFields, nullptr, nullptr, nullptr},                           drvSnifferEnable},
    {29, "SNIFFER_QUERY",             1, {36, 0, 0, 0},        {B, I, I, I}, 0, 0, PS, {&paramFields, nullptr, nullptr, nullptr},                           drvSnifferQuery},
    {30, "SNIFFER_DISABLE",           1, {36, 0, 0, 0},        {B, I, I, I}, 0, 0, PS, {&paramFields, nullptr, nullptr, nullptr},                           drvSnifferDisable},
    {31, "ECN_CMD",                   2, {36, 70, 0, 0},       {B, B, I, I}, 0, 0, PS, {&paramFields, &ecnParamsFields, nullptr, nullptr},                  drvEcnCmd},
    {32, "GET_RX_QUEUES_STATS",       2, {36, 65536, 0, 0},    {B, B, I, I}, 0, 0, PS, {&paramFields, nullptr, nullptr, nullptr},                           drvGetRxQueuesStats},
    {33, "ETS_CMD",                   2, {36, 17, 0, 0},       {B, B, I, I}, 0, 0, PS, {&paramFields, nullptr, nullptr, nullptr},                           drvNotImplemented},
    {34, "STEERING_DUMP",             3, {36, 4096, 1, 0},     {B, B, B, I}, 0, 0, PS, {&paramFields, nullptr, &steeringMoreFields, nullptr},               drvSteeringDump},
    {35, "FLOWS_STAT_GET",            2, {36, 56, 0, 0},       {B, B, I, I}, 0, 0, PS, {&paramFields, &flowsStatFields, nullptr, nullptr},                  drvFlowsStatGet},
    {36, "FLOWS_STAT_CLEAN",          1, {36, 0, 0, 0},        {B, I, I, I}, 0, 0, PS, {&paramFields, nullptr, nullptr, nullptr},                           drvFlowsStatClean},
    {37, "ASN_SCAN",                  1, {17, 0, 0, 0},        {O, I, I, I}, -1, -1, 0, {&asnScanFields, nullptr, nullptr, nullptr},                        drvAsnScan},
    {38, "ASN_STAT_DUMP",             2, {8, 13, 0, 0},        {I, O, I, I}, -1, -1, 0, {nullptr, &asnStatDumpResultFields, nullptr, nullptr},              drvAsnStatDump},
    {39, "CR_DUMP",                   2, {36, 28, 0, 0},       {B, B, I, I}, 0, 0, PS, {&paramFields, &crDumpOutFields, nullptr, nullptr},                  drvCrDump},
    {40, "GET_RSS_ENGINE",            3, {6, 36, 16, 0},       {I, B, B, I}, 1, 1, PS, {nullptr, &paramFields, &stringBufferFields, nullptr},               drvGetRssEngine},
    {41, "GET_DVX_INFO",              3, {4, 36, 16, 0},       {I, B, B, I}, 1, 1, PS, {nullptr, &paramFields, &stringBufferFields, nullptr},               drvGetDvxInfo},
    {42, "GET_VPORT_INFO",            3, {5, 36, 16, 0},       {I, B, B, I}, 1, 1, PS, {nullptr, &paramFields, &stringBufferFields, nullptr},               drvGetVportInfo},
    {54, "SET_ALL_VFS_ADMIN_STATE",   2, {36, 4, 0, 0},        {B, I, I, I}, 0, 0, PS, {&paramFields, nullptr, nullptr, nullptr},                           drvNotImplemented},
    {43, "GET_CONN_TRACK",            3, {12, 36, 16, 0},      {I, B, B, I}, 1, 1, PS, {nullptr, &paramFields, &stringBufferFields, nullptr},               drvGetConnTrack},
    {44, "GET_FW_TRACER_STATE",       2, {36, 32, 0, 0},       {I, O, I, I}, 0, -1, 0, {&paramFields, &fwTracerStateFields, nullptr, nullptr},              drvGetFwTracerState},
    {45, "SET_FW_TRACER_STATE",       2, {36, 32, 0, 0},       {I, B, I, I}, 0, -1, 0, {&paramFields, &fwTracerStateFields, nullptr, nullptr},              drvSetFwTracerState},
    {46, "RESOURCE_DUMP",             3, {36, 41, 16, 0},      {B, B, B, I}, 0, 0, PS, {&paramFields, &rscDumpConfigFields, &stringBufferFields, nullptr},  drvResourceDump},
    {47, "RESOURCE_MENU",             3, {36, 9, 16, 0},       {B, B, B, I}, 0, 0, PS, {&paramFields, &rscMenuConfigFields, &stringBufferFields, nullptr},  drvResourceMenu},
    {48, "GET_TIMEOUT_CONFIG",        2, {36, 16, 0, 0},       {B, B, I, I}, 0, 0, PS, {&paramFields, &stringBufferFields, nullptr, nullptr},               drvGetTimeoutConfig},
    {49, "FW_PAGES_STAT_DUMP",        1, {36, 0, 0, 0},        {B, I, I, I}, 0, 0, PS, {&paramFields, nullptr, nullptr, nullptr},                           drvFwPagesStatDump},
    {52, "SET_NV_CONFIG",             1, {14, 0, 0, 0},        {B, I, I, I}, -1, 0, 9, {&nvConfigFields, nullptr, nullptr, nullptr},                        drvSetNvConfig},
    {50, "STRESS_PLUGIN_OPS",         2, {16, 16, 0, 0},       {B, B, I, I}, -1, -1, 0, {nullptr, &stringBufferFields, nullptr, nullptr},                   drvNotImplemented},
    {51, "COVERAGE_REQ",              1, {88, 0, 0, 0},        {B, I, I, I}, -1, -1, 0, {nullptr, nullptr, nullptr, nullptr},                               drvNotImplemented},
    {53, "GET_UPLINK_PROPS",          2, {36, 16, 0, 0},       {B, B, I, I}, 0, 0, PS, {&paramFields, &stringBufferFields, nullptr, nullptr},               drvGetUplinkProps},
};
// clang-format on

static_assert(sizeof(g_driverCallbacks) / sizeof(g_driverCallbacks[0]) == 39, "the driver registers 39 callbacks");

} // namespace

const DriverCallback *driverCallbacks(size_t *count)
{
    *count = sizeof(g_driverCallbacks) / sizeof(g_driverCallbacks[0]);
    return g_driverCallbacks;
}

const DriverCallback *findDriverCallback(uint64_t id)
{
    for (const DriverCallback &cb : g_driverCallbacks) {
        if (cb.id == id) {
            return &cb;
        }
    }
    return nullptr;
}

} // namespace sim
