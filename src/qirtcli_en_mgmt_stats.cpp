/*
 * qirtcli_en_mgmt_stats.cpp: the interrupt coalescing of one uplink, its
 * named ring counters and the driver's text about its RX queues.
 *
 * The statistics are read in the driver's order: the count, then the
 * names, then the values, each only after the one before succeeded. Nothing
 * is written before all of a query's callbacks have succeeded.
 */
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "qirtcli_common.h"
#include "qirtcli_en_mgmt.h"

namespace {

const char *const kCoalesceFieldNames[] = {"Rx Usecs",    "Rx Frames",   "Tx Usecs",       "Tx Frames",
                                           "Adaptive Rx", "Adaptive Tx", "Sample Interval"};

/* The adaptive-coalescing fields in the order they are shown, which is not the record's. */
const struct {
    const char *name;
    size_t offset;
} kAdaptiveFields[] = {
    {"pktRateLow", offsetof(qirt_en_MgmtIFUplinkCoalesceParams, pktRateLow)},
    {"rxUsecsLow", offsetof(qirt_en_MgmtIFUplinkCoalesceParams, rxUsecsLow)},
    {"rxFramesLow", offsetof(qirt_en_MgmtIFUplinkCoalesceParams, rxFramesLow)},
    {"txUsecsLow", offsetof(qirt_en_MgmtIFUplinkCoalesceParams, txUsecsLow)},
    {"txFramesLow", offsetof(qirt_en_MgmtIFUplinkCoalesceParams, txFramesLow)},
    {"pktRateHigh", offsetof(qirt_en_MgmtIFUplinkCoalesceParams, pktRateHigh)},
    {"rxUsecsHigh", offsetof(qirt_en_MgmtIFUplinkCoalesceParams, rxUsecsHigh)},
    {"rxFramesHigh", offsetof(qirt_en_MgmtIFUplinkCoalesceParams, rxFramesHigh)},
    {"txUsecsHigh", offsetof(qirt_en_MgmtIFUplinkCoalesceParams, txUsecsHigh)},
    {"txFramesHigh", offsetof(qirt_en_MgmtIFUplinkCoalesceParams, txFramesHigh)},
};

/* Coalescing values are shown as signed numbers. */
void signedField(const char *fieldName, uint32_t value)
{
    char text[15] = {0};
    snprintf(text, sizeof(text), "%d", static_cast<int32_t>(value));
    xml_struct_str_field(fieldName, text);
}

} // namespace

int en_mgmt_GetCoalesceParams(qirt_en_MgmtIFParam *comKernelParams)
{
    qirt_en_MgmtIFUplinkCoalesceParams coalesce = {};
    const VMK_ReturnStatus rc =
        vmk_MgmtUserCallbackInvokeInt(mgmtHandle, 0, QIRT_EN_MGMTIF_CB_GET_COALESCE, 2, comKernelParams, &coalesce);
    const uint32_t status = comKernelParams->status;

    if (status == VMK_NOT_SUPPORTED) {
        /* Not a failure of the uplink: coalescing is simply not there. */
        comKernelParams->status = 0;
        en_mgmt_UplinkStructBegin("NACoalesceParams", comKernelParams);
        for (const char *name : kCoalesceFieldNames) {
            xml_struct_str_field(name, "N/A");
        }
        xml_struct_end();
        return rc != 0 ? 1 : 0;
    }
    if (rc != 0 || status != 0) {
        out_puts("ERROR: QIRT_EN_MGMTIF_CB_GET_COALESCE CB failed");
        return 1;
    }

    en_mgmt_UplinkStructBegin("CoalesceParams", comKernelParams);
    signedField("Rx Usecs", coalesce.rxUsecs);
    signedField("Rx Frames", coalesce.rxMaxFrames);
    signedField("Tx Usecs", coalesce.txUsecs);
    signedField("Tx Frames", coalesce.txMaxFrames);
    xml_struct_str_field("Adaptive Rx", coalesce.useAdaptiveRx != 0 ? "true" : "false");
    xml_struct_str_field("Adaptive Tx", coalesce.useAdaptiveTx != 0 ? "true" : "false");
    signedField("Sample Interval", coalesce.rateSampleInterval);
    xml_struct_end();
    return 0;
}

int en_mgmt_GetAdaptiveCoalesceParams(qirt_en_MgmtIFParam *comKernelParams)
{
    qirt_en_MgmtIFUplinkCoalesceParams coalesce = {};
    if (en_mgmt_InvokeQuery(QIRT_EN_MGMTIF_CB_GET_COALESCE, comKernelParams, &coalesce,
                            "ERROR: QIRT_EN_MGMTIF_CB_GET_COALESCE CB failed") != 0) {
        return 1;
    }

    en_mgmt_UplinkStructBegin("AdaptiveCoalesceParams", comKernelParams);
    for (const auto &field : kAdaptiveFields) {
        xml_struct_uint_field(field.name, packed_u32_at(&coalesce, field.offset));
    }
    xml_struct_end();
    return 0;
}

int en_mgmt_GetRingsStatistics(qirt_en_MgmtIFParam *comKernelParams)
{
    qirt_en_MgmtIFStatCount count = {};
    qirt_en_MgmtIFStatStrings names;
    qirt_en_MgmtIFStatCounters counters;
    memset(&names, 0, sizeof(names));
    memset(&counters, 0, sizeof(counters));

    /* Count, names, values: in this order; the first that fails ends the query. */
    const struct {
        qirt_en_MgmtIFCBs id;
        void *answer;
        const char *failLine;
    } queries[] = {
        {QIRT_EN_MGMTIF_CB_GET_STAT_COUNT, &count, "ERROR: QIRT_EN_MGMTIF_CB_GET_STAT_COUNT CB failed"},
        {QIRT_EN_MGMTIF_CB_GET_STAT_STRINGS, &names, "ERROR: QIRT_EN_MGMTIF_CB_GET_STAT_STRINGS CB failed"},
        {QIRT_EN_MGMTIF_CB_GET_STAT_COUNTERS, &counters, "ERROR: QIRT_EN_MGMTIF_CB_GET_STAT_COUNTERS CB failed"},
    };
    for (const auto &query : queries) {
        if (en_mgmt_InvokeQuery(query.id, comKernelParams, query.answer, query.failLine) != 0) {
            return 1;
        }
    }

    /*
     * The names set the number of lines; both records hold 4096 entries.
     * A name without a terminator is bounded by its slot.
     */
    uint32_t lines = names.actualSize;
    if (lines > QIRT_EN_MGMTIF_MAX_STATS) {
        lines = QIRT_EN_MGMTIF_MAX_STATS;
    }
    out_markup("<string>");
    for (uint32_t i = 0; i < lines; i++) {
        const char *name = names.strings[i];
        out_text(name, strnlen(name, QIRT_EN_MGMTIF_STAT_NAME_LEN));
        /* " <value>\n"; thousands of counters are formatted without printf. */
        char value[1 + 20 + 1];
        value[0] = ' ';
        const size_t digits = fmt_u64(value + 1, counters.counters[i]);
        value[1 + digits] = '\n';
        out_text(value, digits + 2);
    }
    out_markup("</string>");
    return 0;
}

int en_mgmt_GetRxQueuesStatistics(qirt_en_MgmtIFParam *comKernelParams)
{
    char buffer[QIRT_EN_MGMTIF_RX_QUEUES_STATS_LEN];
    memset(buffer, 0, sizeof(buffer));
    if (en_mgmt_InvokeQuery(QIRT_EN_MGMTIF_CB_GET_RX_QUEUES_STATS, comKernelParams, buffer,
                            "ERROR: QIRT_EN_MGMTIF_CB_GET_RX_QUEUES_STATS CB failed") != 0) {
        return 1;
    }

    /* The text ends at its first NUL, or at the buffer's end without one. */
    out_markup("<string>");
    out_text(buffer, strnlen(buffer, sizeof(buffer)));
    out_text("\n", 1);
    out_markup("</string>");
    return 0;
}
