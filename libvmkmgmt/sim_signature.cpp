/*
 * sim_signature.cpp: the API signature as the driver registers it, with
 * what the simulated driver needs to serve each callback. Written from the
 * driver's side; the channel compares the tool's signature with it.
 */
#include "sim_driver.h"

namespace sim {

namespace {

constexpr vmk_MgmtParmType I = VMK_MGMT_PARMTYPE_IN;
// For a record that only travels back to the tool, such as the second parameter of GET_DRVINFO.
// GET_FW_TRACER_STATE and SET_FW_TRACER_STATE share a record type and differ here: the getter
// passes it as O, the setter as B.
constexpr vmk_MgmtParmType O = VMK_MGMT_PARMTYPE_OUT;
// For a record that travels both ways. PARAM needs it wherever a row places its status there,
// because the uplink's name goes in and the status comes back in the same record. The two rows
// that pass PARAM as I, 44 and 45, accordingly give -1 as their status parameter.
constexpr vmk_MgmtParmType B = VMK_MGMT_PARMTYPE_INOUT;

/* The records' sizes and the places of their status fields, from the interface. */
constexpr uint32_t PARAM = sizeof(qirt_en_MgmtIFParam);
// The size of the descriptor only, not of the text block it refers to. The block has its own
// length, which the record carries in bufferSize.
constexpr uint32_t STRBUF = sizeof(qirt_en_MgmtIFStringBuffer);
// Counted from the start of the PARAM record, so it is only right together with the index of the
// parameter that holds PARAM. That is 0 in most rows, but 1 in rows 40 to 43, where a config
// record comes first: those rows say 1, 1, PS.
constexpr uint32_t PS = offsetof(qirt_en_MgmtIFParam, status);
// GET_UPLINK_BY_PCI_ADDR takes an address instead of PARAM, so its Param column is -1 and its
// status comes back in the output record, parameter 1, at this offset.
constexpr uint32_t NAMES_STATUS = offsetof(qirt_en_MgmtIFUplinkNames, status);
// SET_NV_CONFIG passes a single record and no PARAM, so the status lies in that record, parameter
// 0. In rows whose status parameter is -1 the offset is a plain 0 with no meaning; checkAnswer()
// refuses a scenario's "status" key for them.
constexpr uint32_t NV_STATUS = offsetof(qirt_en_MgmtIFNvConfig, status);

// clang-format off
const DriverCallback g_driverCallbacks[] = {
    /* id  name                       n  sizes                                                                              types         Param status(parm, offset) fields per parameter                                       scenario keys       handler */
    {16, "GET_DRVINFO",               2, {PARAM, sizeof(qirt_en_MgmtIFDrvInfo), 0, 0},                                      {B, O, I, I}, 0, 0, PS, {&paramFields, &drvInfoFields, nullptr, nullptr},                    nullptr,            drvGetDrvInfo},
    {17, "GET_PERMENANT_MACADDR",     2, {PARAM, sizeof(qirt_en_MgmtIFPermAddr), 0, 0},                                     {B, O, I, I}, 0, 0, PS, {&paramFields, &permAddrFields, nullptr, nullptr},                   nullptr,            drvGetPermanentMacAddr},
    {18, "GET_UPLINK_STATUS",         2, {PARAM, sizeof(qirt_en_MgmtIFUplinkStatus), 0, 0},                                 {B, O, I, I}, 0, 0, PS, {&paramFields, &uplinkStatusFields, nullptr, nullptr},               nullptr,            drvGetUplinkStatus},
    {19, "GET_LINK_STATUS",           2, {PARAM, sizeof(qirt_en_MgmtIFLinkStatus), 0, 0},                                   {B, O, I, I}, 0, 0, PS, {&paramFields, &linkStatusFields, nullptr, nullptr},                 nullptr,            drvGetLinkStatus},
    {20, "GET_WOL",                   2, {PARAM, sizeof(qirt_en_MgmtIFUplinkWolState), 0, 0},                               {B, O, I, I}, 0, 0, PS, {&paramFields, &wolFields, nullptr, nullptr},                        nullptr,            drvGetWol},
    {21, "GET_COALESCE",              2, {PARAM, sizeof(qirt_en_MgmtIFUplinkCoalesceParams), 0, 0},                         {B, O, I, I}, 0, 0, PS, {&paramFields, &coalesceFields, nullptr, nullptr},                   nullptr,            drvGetCoalesce},
    {22, "GET_STAT_COUNT",            2, {PARAM, sizeof(qirt_en_MgmtIFStatCount), 0, 0},                                    {B, O, I, I}, 0, 0, PS, {&paramFields, &statCountFields, nullptr, nullptr},                  nullptr,            drvGetStatCount},
    {23, "GET_STAT_STRINGS",          2, {PARAM, sizeof(qirt_en_MgmtIFStatStrings), 0, 0},                                  {B, O, I, I}, 0, 0, PS, {&paramFields, &statStringsFields, nullptr, nullptr},                nullptr,            drvGetStatStrings},
    {24, "GET_STAT_COUNTERS",         2, {PARAM, sizeof(qirt_en_MgmtIFStatCounters), 0, 0},                                 {B, O, I, I}, 0, 0, PS, {&paramFields, &statCountersFields, nullptr, nullptr},               nullptr,            drvGetStatCounters},
    {25, "GET_UPLINK_BY_PCI_ADDR",    2, {sizeof(qirt_en_MgmtIFPciAddr), sizeof(qirt_en_MgmtIFUplinkNames), 0, 0},          {I, O, I, I}, -1, 1, NAMES_STATUS, {&pciAddrFields, &uplinkNamesFields, nullptr, nullptr},   nullptr,            drvGetUplinkByPciAddr},
    {26, "GET_PCI_ADDR",              2, {PARAM, sizeof(qirt_en_MgmtIFPciAddr), 0, 0},                                      {B, O, I, I}, 0, 0, PS, {&paramFields, &pciAddrFields, nullptr, nullptr},                    nullptr,            drvGetPciAddr},
    {27, "GET_UPLINKS_LIST",          2, {PARAM, sizeof(qirt_en_MgmtIFUplinksNamesList), 0, 0},                             {B, O, I, I}, 0, 0, PS, {&paramFields, &uplinksListFields, nullptr, nullptr},                nullptr,            drvGetUplinksList},
    {28, "SNIFFER_ENABLE",            1, {PARAM, 0, 0, 0},                                                                  {B, I, I, I}, 0, 0, PS, {&paramFields, nullptr, nullptr, nullptr},                           &snifferKeys,       drvSnifferEnable},
    {29, "SNIFFER_QUERY",             1, {PARAM, 0, 0, 0},                                                                  {B, I, I, I}, 0, 0, PS, {&paramFields, nullptr, nullptr, nullptr},                           &snifferKeys,       drvSnifferQuery},
    {30, "SNIFFER_DISABLE",           1, {PARAM, 0, 0, 0},                                                                  {B, I, I, I}, 0, 0, PS, {&paramFields, nullptr, nullptr, nullptr},                           &snifferKeys,       drvSnifferDisable},
    {31, "ECN_CMD",                   2, {PARAM, sizeof(qirt_en_MgmtIFEcnParams), 0, 0},                                    {B, B, I, I}, 0, 0, PS, {&paramFields, &ecnParamsFields, nullptr, nullptr},                  nullptr,            drvEcnCmd},
    {32, "GET_RX_QUEUES_STATS",       2, {PARAM, QIRT_EN_MGMTIF_RX_QUEUES_STATS_LEN, 0, 0},                                 {B, B, I, I}, 0, 0, PS, {&paramFields, nullptr, nullptr, nullptr},                           &rxQueuesStatsKeys, drvGetRxQueuesStats},
    {33, "ETS_CMD",                   2, {PARAM, QIRT_EN_MGMTIF_ETS_CMD_SIZE, 0, 0},                                        {B, B, I, I}, 0, 0, PS, {&paramFields, nullptr, nullptr, nullptr},                           nullptr,            drvNotImplemented},
    {34, "STEERING_DUMP",             3, {PARAM, QIRT_EN_MGMTIF_STEERING_CHUNK_SIZE, sizeof(vmk_Bool), 0},                  {B, B, B, I}, 0, 0, PS, {&paramFields, nullptr, &steeringMoreFields, nullptr},               &steeringDumpKeys,  drvSteeringDump},
    {35, "FLOWS_STAT_GET",            2, {PARAM, sizeof(qirt_en_MgmtIFFlowsStatCounters), 0, 0},                            {B, B, I, I}, 0, 0, PS, {&paramFields, &flowsStatFields, nullptr, nullptr},                  &flowsStatKeys,     drvFlowsStatGet},
    {36, "FLOWS_STAT_CLEAN",          1, {PARAM, 0, 0, 0},                                                                  {B, I, I, I}, 0, 0, PS, {&paramFields, nullptr, nullptr, nullptr},                           &flowsStatKeys,     drvFlowsStatClean},
    {37, "ASN_SCAN",                  1, {sizeof(qirt_en_MgmtIFAsnScanResult), 0, 0, 0},                                    {O, I, I, I}, -1, -1, 0, {&asnScanFields, nullptr, nullptr, nullptr},                        nullptr,            drvAsnScan},
    {38, "ASN_STAT_DUMP",             2, {sizeof(qirt_en_MgmtIFAsnStatDump), sizeof(qirt_en_MgmtIFAsnStatDumpResult), 0, 0}, {I, O, I, I}, -1, -1, 0, {nullptr, &asnStatDumpResultFields, nullptr, nullptr},             nullptr,            drvAsnStatDump},
    {39, "CR_DUMP",                   2, {PARAM, sizeof(qirt_en_MgmtIFCrDumpOut), 0, 0},                                    {B, B, I, I}, 0, 0, PS, {&paramFields, &crDumpOutFields, nullptr, nullptr},                  &crDumpKeys,        drvCrDump},
    {40, "GET_RSS_ENGINE",            3, {sizeof(qirt_en_MgmtIFRssEngineConfig), PARAM, STRBUF, 0},                         {I, B, B, I}, 1, 1, PS, {nullptr, &paramFields, &stringBufferFields, nullptr},               &rssEngineKeys,     drvGetRssEngine},
    {41, "GET_DVX_INFO",              3, {sizeof(qirt_en_MgmtIFDvxConfig), PARAM, STRBUF, 0},                               {I, B, B, I}, 1, 1, PS, {nullptr, &paramFields, &stringBufferFields, nullptr},               &dvxInfoKeys,       drvGetDvxInfo},
    {42, "GET_VPORT_INFO",            3, {sizeof(qirt_en_MgmtIFVportConfig), PARAM, STRBUF, 0},                             {I, B, B, I}, 1, 1, PS, {nullptr, &paramFields, &stringBufferFields, nullptr},               &dvxInfoKeys,       drvGetVportInfo},
    {54, "SET_ALL_VFS_ADMIN_STATE",   2, {PARAM, QIRT_EN_MGMTIF_VFS_ADMIN_STATE_SIZE, 0, 0},                                {B, I, I, I}, 0, 0, PS, {&paramFields, nullptr, nullptr, nullptr},                           nullptr,            drvNotImplemented},
    {43, "GET_CONN_TRACK",            3, {sizeof(qirt_en_MgmtIFConnTrackConfig), PARAM, STRBUF, 0},                         {I, B, B, I}, 1, 1, PS, {nullptr, &paramFields, &stringBufferFields, nullptr},               &connTrackKeys,     drvGetConnTrack},
    {44, "GET_FW_TRACER_STATE",       2, {PARAM, sizeof(qirt_en_MgmtIFFwTracerState), 0, 0},                                {I, O, I, I}, 0, -1, 0, {&paramFields, &fwTracerStateFields, nullptr, nullptr},              &fwTracerKeys,      drvGetFwTracerState},
    {45, "SET_FW_TRACER_STATE",       2, {PARAM, sizeof(qirt_en_MgmtIFFwTracerState), 0, 0},                                {I, B, I, I}, 0, -1, 0, {&paramFields, &fwTracerStateFields, nullptr, nullptr},              &fwTracerKeys,      drvSetFwTracerState},
    {46, "RESOURCE_DUMP",             3, {PARAM, sizeof(qirt_en_MgmtIFRscDumpConfig), STRBUF, 0},                           {B, B, B, I}, 0, 0, PS, {&paramFields, &rscDumpConfigFields, &stringBufferFields, nullptr},  &rscDumpKeys,       drvResourceDump},
    {47, "RESOURCE_MENU",             3, {PARAM, sizeof(qirt_en_MgmtIFRscMenuConfig), STRBUF, 0},                           {B, B, B, I}, 0, 0, PS, {&paramFields, &rscMenuConfigFields, &stringBufferFields, nullptr},  &rscMenuKeys,       drvResourceMenu},
    {48, "GET_TIMEOUT_CONFIG",        2, {PARAM, STRBUF, 0, 0},                                                             {B, B, I, I}, 0, 0, PS, {&paramFields, &stringBufferFields, nullptr, nullptr},               &timeoutConfigKeys, drvGetTimeoutConfig},
    {49, "FW_PAGES_STAT_DUMP",        1, {PARAM, 0, 0, 0},                                                                  {B, I, I, I}, 0, 0, PS, {&paramFields, nullptr, nullptr, nullptr},                           nullptr,            drvFwPagesStatDump},
    {52, "SET_NV_CONFIG",             1, {sizeof(qirt_en_MgmtIFNvConfig), 0, 0, 0},                                         {B, I, I, I}, -1, 0, NV_STATUS, {&nvConfigFields, nullptr, nullptr, nullptr},                &nvConfigKeys,      drvSetNvConfig},
    {50, "STRESS_PLUGIN_OPS",         2, {QIRT_EN_MGMTIF_STRESS_PLUGIN_OPS_SIZE, STRBUF, 0, 0},                             {B, B, I, I}, -1, -1, 0, {nullptr, &stringBufferFields, nullptr, nullptr},                   nullptr,            drvNotImplemented},
    {51, "COVERAGE_REQ",              1, {QIRT_EN_MGMTIF_COVERAGE_REQ_SIZE, 0, 0, 0},                                       {B, I, I, I}, -1, -1, 0, {nullptr, nullptr, nullptr, nullptr},                               nullptr,            drvNotImplemented},
    {53, "GET_UPLINK_PROPS",          2, {PARAM, STRBUF, 0, 0},                                                             {B, B, I, I}, 0, 0, PS, {&paramFields, &stringBufferFields, nullptr, nullptr},               &uplinkPropsKeys,   drvGetUplinkProps},
};
// clang-format on

static_assert(sizeof(g_driverCallbacks) / sizeof(g_driverCallbacks[0]) == 39, "the driver registers 39 callbacks");

} // namespace

// Hands out the whole table as a pointer and a length, for code that must visit every row, as
// checkUplinkKeys() does to learn which uplink keys some callback accepts. The count is written
// unconditionally, so the caller must pass a valid pointer. Rows come in table order, which is not
// the order of the ids.
const DriverCallback *driverCallbacks(size_t *count)
{
    *count = sizeof(g_driverCallbacks) / sizeof(g_driverCallbacks[0]);
    // The array has static storage, so the pointer stays valid for the whole run and the caller
    // has nothing to free.
    return g_driverCallbacks;
}

// Finds a row by its callback id with a linear search. The id cannot be turned into an index: 54
// stands between 42 and 43, and 52 comes before 50. For id 43, for example, 43 - 16 = 27 would
// select the row of 54, while the right row is at index 28.
const DriverCallback *findDriverCallback(uint64_t id)
{
    // Bound by reference, because the address of the element is returned; a copy would be gone
    // when the loop moves on.
    for (const DriverCallback &cb : g_driverCallbacks) {
        // The first match wins. The ids in the table are distinct, and a new row must keep them
        // so, or the later of two equal rows could not be reached from here.
        if (cb.id == id) {
            return &cb;
        }
    }
    // An id outside the table, such as 15 or 55, ends here, so callers must test for null before
    // they use the row.
    return nullptr;
}

/* ---- Records every callback shares --------------------------------------- */

namespace {
// These tables decide what the "fields" object of a scenario may name: checkAnswer() looks each
// key up among the callback's tables and stops the run when none has it. A record's member left
// out of its table therefore cannot be set from a scenario.
const FieldDesc kParamFields[] = {
    SIM_CHARS(qirt_en_MgmtIFParam, uplinkName, F_CHARS),
    SIM_FIELD(qirt_en_MgmtIFParam, status, F_U32),
};
/* The block's address is the tool's and cannot be set by a scenario. */
const FieldDesc kStringBufferFields[] = {
    SIM_FIELD(qirt_en_MgmtIFStringBuffer, bufferSize, F_U32),
    SIM_FIELD(qirt_en_MgmtIFStringBuffer, written, F_U32),
};
// Serves as the input of GET_UPLINK_BY_PCI_ADDR and as the output of GET_PCI_ADDR. The widths
// agree with the limits in parsePci(), 0xffff for seg and 0xff for the rest: "0000:3b:00.0"
// becomes seg 0, bus 59, dev 0 and fn 0.
const FieldDesc kPciAddrFields[] = {
    SIM_FIELD(qirt_en_MgmtIFPciAddr, seg, F_U16),
    SIM_FIELD(qirt_en_MgmtIFPciAddr, bus, F_U8),
    SIM_FIELD(qirt_en_MgmtIFPciAddr, dev, F_U8),
    SIM_FIELD(qirt_en_MgmtIFPciAddr, fn, F_U8),
};
// This record has a status besides the one in PARAM. Row 27 points its status column at parameter
// 0, so the callback's own status is PARAM's, and the one listed here is an ordinary field of the
// record.
const FieldDesc kUplinksListFields[] = {
    SIM_ARRAY(qirt_en_MgmtIFUplinksNamesList, uplinkName, F_CHARS_ARRAY, nullptr),
    SIM_FIELD(qirt_en_MgmtIFUplinksNamesList, numOfUplinks, F_U8),
    SIM_FIELD(qirt_en_MgmtIFUplinksNamesList, status, F_U32),
};
// The same three members as the list above, but of another record type, so the offsets need a
// table of their own. Here the status is the one that row 25 names through NAMES_STATUS.
const FieldDesc kUplinkNamesFields[] = {
    SIM_ARRAY(qirt_en_MgmtIFUplinkNames, uplinkName, F_CHARS_ARRAY, nullptr),
    SIM_FIELD(qirt_en_MgmtIFUplinkNames, numOfUplinks, F_U8),
    SIM_FIELD(qirt_en_MgmtIFUplinkNames, status, F_U32),
};
} // namespace

// The callback table above stores only the addresses of these objects, so it can refer to them
// although they are defined after it. They stand outside the unnamed namespace, unlike the arrays
// they wrap, which stay private to this file.
const FieldTable paramFields = fieldTable(kParamFields);
// A row must put a table in the same slot as the size of its record, since checkAnswer() tries
// each field on a blank record of that slot's size. This one is in slot 2 where STRBUF is the
// third parameter, as in GET_RSS_ENGINE, and in slot 1 where it is the second, as in
// GET_UPLINK_PROPS.
const FieldTable stringBufferFields = fieldTable(kStringBufferFields);
// Slot 0 in row 25, where the address is the question, and slot 1 in row 26, where it is the
// answer.
const FieldTable pciAddrFields = fieldTable(kPciAddrFields);
const FieldTable uplinksListFields = fieldTable(kUplinksListFields);
const FieldTable uplinkNamesFields = fieldTable(kUplinkNamesFields);

} // namespace sim
