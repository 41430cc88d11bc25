/*
 * sim_asn.cpp: the driver's address sanitizer: the scan of the whole
 * driver's heap and the statistics of a heap (or of all), which the driver
 * writes to the kernel log. Both answer in their result records only.
 *
 * Scenario: ASN_SCAN, ASN_STAT_DUMP: "fields" of their result records.
 */
#include "sim_driver.h"

namespace sim {

namespace {

typedef qirt_en_MgmtIFAsnScanResult AsnScanResult;
typedef qirt_en_MgmtIFAsnStatDumpResult AsnStatDumpResult;

const FieldDesc kAsnScanFields[] = {
    SIM_FIELD(AsnScanResult, enabled, F_U8),
    SIM_FIELD(AsnScanResult, validAllocations, F_U64),
    SIM_FIELD(AsnScanResult, corruptedAllocations, F_U64),
};
const FieldDesc kAsnStatDumpResultFields[] = {
    SIM_FIELD(AsnStatDumpResult, enabled, F_U8),
    SIM_FIELD(AsnStatDumpResult, count, F_U32),
    SIM_FIELD(AsnStatDumpResult, bytes, F_U64),
};

} // namespace

const FieldTable asnScanFields = fieldTable(kAsnScanFields);
const FieldTable asnStatDumpResultFields = fieldTable(kAsnStatDumpResultFields);

VMK_ReturnStatus drvAsnScan(Call &call)
{
    auto *result = reinterpret_cast<qirt_en_MgmtIFAsnScanResult *>(call.parm[0]);
    result->enabled = 1;
    result->validAllocations = 18342;
    result->corruptedAllocations = 0;
    return VMK_OK;
}

VMK_ReturnStatus drvAsnStatDump(Call &call)
{
    const auto *request = reinterpret_cast<const qirt_en_MgmtIFAsnStatDump *>(call.parm[0]);
    auto *result = reinterpret_cast<qirt_en_MgmtIFAsnStatDumpResult *>(call.parm[1]);
    const uint64_t heapID = request->heapID;
    result->enabled = 1;
    if (heapID == 0) {
        /* Every heap of the driver. */
        result->count = 18342;
        result->bytes = 73519104;
    } else {
        const uint32_t count = static_cast<uint32_t>(1 + (heapID >> 12) % 9000);
        result->count = count;
        result->bytes = static_cast<uint64_t>(count) * 4096;
    }
    return VMK_OK;
}

} // namespace sim
