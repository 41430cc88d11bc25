/*
 * qirtcli_flows_stat.cpp: the driver's flow-object counters of an uplink
 * (created and destroyed per kind of object), read and printed as text or
 * XML for one uplink or every uplink, and their reset.
 */
#include <stdio.h>
#include <string.h>

#include "qirtcli_common.h"
#include "qirtcli_en_mgmt.h"

namespace {

/* One printed counter pair: its labels and where it comes from (nullptr: the CT total). */
struct FlowsStatRow {
    const char *textLabel;
    const char *xmlCounter;
    qirt_en_MgmtIFFlowsStatCnt qirt_en_MgmtIFFlowsStatCounters::*pair;
};

/* The pairs in print order; the CT total stands between the CT pairs and the bulk counters. */
const FlowsStatRow kFlowsStatRows[] = {
    {"Applied to NIC", "Applied flows to NIC", &qirt_en_MgmtIFFlowsStatCounters::applyedFlows},
    {"Encap/Decap", "Encap/Decap", &qirt_en_MgmtIFFlowsStatCounters::encapDecap},
    {"Tag", "Tag", &qirt_en_MgmtIFFlowsStatCounters::tag},
    {"Metadata", "Metadata", &qirt_en_MgmtIFFlowsStatCounters::metadata},
    {"CT Regular", "CT Regular", &qirt_en_MgmtIFFlowsStatCounters::ct},
    {"CT Bulk", "CT Bulk", &qirt_en_MgmtIFFlowsStatCounters::ctBulk},
    {"Total CT", "CT Total", nullptr},
    {"Counters Bulk", "Counters Bulk", &qirt_en_MgmtIFFlowsStatCounters::countersBulk},
};
static_assert(sizeof(kFlowsStatRows) / sizeof(kFlowsStatRows[0]) == 8, "eight printed pairs");

/* Caption buffers hold at most 48 characters. */
const size_t kCaptionSize = 50;
const size_t kStatusTextSize = 256;

struct PairValues {
    uint32_t created;
    uint32_t destroyed;
};

/* Both CT pairs together; the sums wrap as the 32-bit counters do. */
PairValues mgmt_flows_stat_CtTotal(const qirt_en_MgmtIFFlowsStatCounters &counters)
{
    const qirt_en_MgmtIFFlowsStatCnt ct = counters.ct;
    const qirt_en_MgmtIFFlowsStatCnt ctBulk = counters.ctBulk;
    PairValues total;
    total.created = static_cast<uint32_t>(ct.created + ctBulk.created);
    total.destroyed = static_cast<uint32_t>(ct.destroyed + ctBulk.destroyed);
    return total;
}

PairValues mgmt_flows_stat_Pair(const qirt_en_MgmtIFFlowsStatCounters &counters, const FlowsStatRow &row,
                                const PairValues &ctTotal)
{
    if (row.pair == nullptr) {
        return ctTotal;
    }
    const qirt_en_MgmtIFFlowsStatCnt cnt = counters.*row.pair;
    PairValues v;
    v.created = cnt.created;
    v.destroyed = cnt.destroyed;
    return v;
}

/* A pair is in sync while no more objects were destroyed than created. */
bool mgmt_flows_stat_InSync(const PairValues &v)
{
    return v.created >= v.destroyed;
}

void mgmt_flows_stat_PrintStatTextItem(const char *label, const PairValues &v)
{
    char created[kCaptionSize] = {0};
    char destroyed[kCaptionSize] = {0};
    char inUse[kCaptionSize] = {0};
    snprintf(created, kCaptionSize - 1, "%s Created", label);
    snprintf(destroyed, kCaptionSize - 1, "%s Destroyed", label);
    snprintf(inUse, kCaptionSize - 1, "%s In Use", label);
    out_printf("   %-30s : %u\n", created, v.created);
    out_printf("   %-30s : %u\n", destroyed, v.destroyed);
    if (mgmt_flows_stat_InSync(v)) {
        out_printf("   %-30s : %u\n", inUse, v.created - v.destroyed);
    } else {
        out_printf("   %-30s : WARN => counter is not in sync\n", inUse);
    }
}

void mgmt_flows_stat_PrintStatText(const char *uplinkName, const qirt_en_MgmtIFFlowsStatCounters &counters)
{
    const PairValues ctTotal = mgmt_flows_stat_CtTotal(counters);
    out_printf("Uplink %s\n", uplinkName);
    for (const FlowsStatRow &row : kFlowsStatRows) {
        mgmt_flows_stat_PrintStatTextItem(row.textLabel, mgmt_flows_stat_Pair(counters, row, ctTotal));
    }
}

void mgmt_flows_stat_PrintStatXmlItem(const char *uplinkName, const char *counter, const PairValues &v)
{
    uint32_t inUse = 0;
    if (mgmt_flows_stat_InSync(v)) {
        inUse = v.created - v.destroyed;
    } else {
        out_printf("ERROR: %s: Flow stat counter %s is not in sync: created=%u, destroyed=%u\n", uplinkName, counter,
                   v.created, v.destroyed);
    }
    xml_struct_begin("FlowsStat");
    xml_struct_str_field("Uplink", uplinkName);
    xml_struct_str_field("Counter", counter);
    xml_struct_uint_field("Created", v.created);
    xml_struct_uint_field("Destroyed", v.destroyed);
    xml_struct_uint_field("InUse", inUse);
    xml_struct_end();
}

void mgmt_flows_stat_PrintStatXml(const char *uplinkName, const qirt_en_MgmtIFFlowsStatCounters &counters)
{
    const PairValues ctTotal = mgmt_flows_stat_CtTotal(counters);
    for (const FlowsStatRow &row : kFlowsStatRows) {
        mgmt_flows_stat_PrintStatXmlItem(uplinkName, row.xmlCounter, mgmt_flows_stat_Pair(counters, row, ctTotal));
    }
}

/*
 * Reads and prints the counters of one uplink. A failure the driver gives
 * only in the record's status is reported but returns 0.
 */
int mgmt_flows_stat_GetImpl(vmk_MgmtUserHandle mgmtUserHandle, qirt_en_MgmtIFParam *comKernelParams,
                            mgmt_flows_stat_PrintFormat format)
{
    qirt_en_MgmtIFFlowsStatCounters counters;
    memset(&counters, 0, sizeof(counters));
    comKernelParams->status = 0;

    const int rc = vmk_MgmtUserCallbackInvokeInt(mgmtUserHandle, 0, QIRT_EN_MGMTIF_CB_FLOWS_STAT_GET, 2,
                                                 comKernelParams, &counters);
    const en_mgmt_UplinkNameText name = en_mgmt_UplinkName(comKernelParams->uplinkName);
    const uint32_t status = comKernelParams->status;
    if (rc != 0 || status != 0) {
        out_printf("ERROR: QIRT_EN_MGMTIF_CB_FLOWS_STAT_GET %s failed: status=0x%x, rc=%d\n", name.text, status, rc);
        return rc;
    }

    /* The dispatch gives one of the two formats; without a default the compiler names a format left out. */
    switch (format) {
    case mgmt_flows_stat_PrintTest:
        mgmt_flows_stat_PrintStatText(name.text, counters);
        break;
    case mgmt_flows_stat_PrintXml:
        mgmt_flows_stat_PrintStatXml(name.text, counters);
        break;
    }
    return 0;
}

void mgmt_flows_stat_PrintClean(const char *uplinkName, const char *statusText)
{
    xml_struct_begin("FlowsStatClean");
    xml_struct_str_field("Uplink", uplinkName);
    xml_struct_str_field("Status", statusText);
    xml_struct_end();
}

} // namespace

int mgmt_flows_stat_Get(vmk_MgmtUserHandle mgmtUserHandle, qirt_en_MgmtIFParam *comKernelParams,
                        mgmt_flows_stat_PrintFormat format)
{
    xml_list_begin("structure");
    const int rc = mgmt_flows_stat_GetImpl(mgmtUserHandle, comKernelParams, format);
    xml_list_end();
    return rc;
}

int mgmt_flows_stat_GetAllUplinks(vmk_MgmtUserHandle mgmtUserHandle, qirt_en_MgmtIFUplinksNamesList *uplinks,
                                  mgmt_flows_stat_PrintFormat format)
{
    xml_list_begin("structure");
    const unsigned count = en_mgmt_ListCount(uplinks);
    for (unsigned i = 0; i < count; i++) {
        qirt_en_MgmtIFParam param = en_mgmt_ListParam(uplinks, i);
        /* A failing uplink has printed its error line; the others are still shown. */
        (void)mgmt_flows_stat_GetImpl(mgmtUserHandle, &param, format);
    }
    xml_list_end();
    return 0;
}

int mgmt_flows_stat_Clean(vmk_MgmtUserHandle mgmtUserHandle, qirt_en_MgmtIFParam *comKernelParams)
{
    const int rc =
        vmk_MgmtUserCallbackInvokeInt(mgmtUserHandle, 0, QIRT_EN_MGMTIF_CB_FLOWS_STAT_CLEAN, 1, comKernelParams);
    const uint32_t status = comKernelParams->status;
    if (rc != 0 || status != 0) {
        out_printf("ERROR: QIRT_EN_MGMTIF_CB_FLOWS_STAT_CLEAN failed: rc=%d, status=0x%x\n", rc, status);
        return rc;
    }
    const en_mgmt_UplinkNameText name = en_mgmt_UplinkName(comKernelParams->uplinkName);
    xml_list_begin("structure");
    mgmt_flows_stat_PrintClean(name.text, "OK");
    xml_list_end();
    return 0;
}

int mgmt_flows_stat_CleanAllUplinks(vmk_MgmtUserHandle mgmtUserHandle, qirt_en_MgmtIFUplinksNamesList *uplinks)
{
    xml_list_begin("structure");
    const unsigned count = en_mgmt_ListCount(uplinks);
    for (unsigned i = 0; i < count; i++) {
        qirt_en_MgmtIFParam param = en_mgmt_ListParam(uplinks, i);
        const int rc = vmk_MgmtUserCallbackInvokeInt(mgmtUserHandle, 0, QIRT_EN_MGMTIF_CB_FLOWS_STAT_CLEAN, 1, &param);
        const uint32_t status = param.status;
        const en_mgmt_UplinkNameText name = en_mgmt_UplinkName(param.uplinkName);
        char statusText[kStatusTextSize] = "OK";
        if (rc != 0 || status != 0) {
            out_printf("ERROR: QIRT_EN_MGMTIF_CB_FLOWS_STAT_CLEAN %s failed: status=0x%x, rc=%d\n", name.text, status,
                       rc);
            snprintf(statusText, kStatusTextSize - 1, "Failed: rc=%d, status=0x%x", rc, status);
        }
        mgmt_flows_stat_PrintClean(name.text, statusText);
    }
    xml_list_end();
    return 0;
}
