/*
 * qirtcli_asn.cpp: the driver's address sanitizer: a scan of all driver
 * allocations for corruption, and the statistics of one heap (or of all)
 * that the driver writes to the kernel log. Both are driver-wide requests
 * without an uplink; only the invocation's result tells their failure.
 */
#include <inttypes.h>
#include <string.h>

#include "qirtcli_common.h"
#include "qirtcli_en_mgmt.h"

namespace {

// Shared by the text and XML variants, which differ only in how they print the record. The 1 is
// the number of arguments that follow it.
int mgmt_asn_RunScanExec(vmk_MgmtUserHandle mgmtUserHandle, qirt_en_MgmtIFAsnScanResult *result)
{
    // Cleared first because the XML writer prints the counts even when the invocation fails.
    memset(result, 0, sizeof(*result));
    return vmk_MgmtUserCallbackInvokeInt(mgmtUserHandle, 0, QIRT_EN_MGMTIF_CB_ASN_SCAN, 1, result);
}

// The order of the tests matters: the record means something only when rc is 0, and the counts
// only when the sanitizer is enabled. Corruption is therefore reported last, before the success
// line.
void mgmt_asn_RunScanResultText(int rc, const qirt_en_MgmtIFAsnScanResult &result)
{
    const uint64_t valid = result.validAllocations;
    const uint64_t corrupted = result.corruptedAllocations;
    if (rc != 0) {
        out_printf("ERROR: Asn scan request failure: %d\n", rc);
    } else if (result.enabled == 0) {
        out_puts("Asn is disabled for the driver");
    } else if (corrupted != 0) {
        out_printf("ERROR: Asn found memory corruption: valid=%" PRIu64 ", corrupted=%" PRIu64 "\n", valid, corrupted);
    } else {
        out_printf("Asn: all is okay, total driver allocations count %" PRIu64 "\n", valid);
    }
}

// Writes the same three fields whatever the outcome, so a consumer always finds the same
// structure. The failure code itself is not in the XML; it reaches the caller through the return
// value.
void mgmt_asn_RunScanResultXml(int rc, const qirt_en_MgmtIFAsnScanResult &result)
{
    const uint64_t valid = result.validAllocations;
    const uint64_t corrupted = result.corruptedAllocations;
    // Stands only if none of the tests below, made in the same order as in the text variant,
    // replaces it.
    const char *scanStatus = "All is okay";
    if (rc != 0) {
        scanStatus = "Asn scan request failed";
    } else if (result.enabled == 0) {
        scanStatus = "Asn is disabled for the driver";
    } else if (corrupted != 0) {
        scanStatus = "Memory corruption detected!";
    }
    xml_list_begin("structure");
    xml_struct_begin("AsnScanResult");
    xml_struct_uint64_field("Valid allocations", valid);
    xml_struct_uint64_field("Corrupted allocations", corrupted);
    xml_struct_str_field("Scan status", scanStatus);
    xml_struct_end();
    xml_list_end();
}

} // namespace

/* A scan that finds corruption has still succeeded: the result is the invocation's. */
int mgmt_asn_RunScanXml(vmk_MgmtUserHandle mgmtUserHandle)
{
    qirt_en_MgmtIFAsnScanResult result;
    const int rc = mgmt_asn_RunScanExec(mgmtUserHandle, &result);
    mgmt_asn_RunScanResultXml(rc, result);
    return rc;
}

// As in the XML variant, found corruption shows in the output only; the return value stays 0.
int mgmt_asn_RunScanText(vmk_MgmtUserHandle mgmtUserHandle)
{
    qirt_en_MgmtIFAsnScanResult result;
    const int rc = mgmt_asn_RunScanExec(mgmtUserHandle, &result);
    mgmt_asn_RunScanResultText(rc, result);
    return rc;
}

// Sends the heap ID and prints the totals that come back. A disabled sanitizer is not an error: it
// gets its own message and the function still returns 0.
int mgmt_asn_RunStatDump(vmk_MgmtUserHandle mgmtUserHandle, vmk_uintptr_t heapID)
{
    qirt_en_MgmtIFAsnStatDump request;
    qirt_en_MgmtIFAsnStatDumpResult result;
    // Zeroing the whole request keeps stray stack bytes from going to the driver along with
    // heapID.
    memset(&request, 0, sizeof(request));
    memset(&result, 0, sizeof(result));
    request.heapID = heapID;

    const int rc =
        vmk_MgmtUserCallbackInvokeInt(mgmtUserHandle, 0, QIRT_EN_MGMTIF_CB_ASN_STAT_DUMP, 2, &request, &result);
    // Checked before enabled, since a zeroed result after a failed call would otherwise read as a
    // disabled sanitizer.
    if (rc != 0) {
        out_printf("Asn scan request failed: %d\n", rc);
    } else if (result.enabled != 0) {
        const uint32_t count = result.count;
        const uint64_t bytes = result.bytes;
        out_puts("Status : OK");
        out_printf("Count  : %u\n", count);
        out_printf("Bytes  : %" PRIu64 "\n", bytes);
    } else {
        out_puts("Asn stat is disabled");
    }
    return rc;
}
