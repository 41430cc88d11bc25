/*
 * qirtcli_cr_dump.cpp: the CR dump of an uplink. The driver first tells the
 * size of the dump, then fills two parallel arrays of that size in our
 * memory, offsets and their 32-bit values, printed one pair a line.
 */
#include <string.h>

#include <memory>
#include <new>

#include "qirtcli_common.h"
#include "qirtcli_en_mgmt.h"

namespace {

const uint32_t kCrWordBytes = 4;

/*
 * Prints the pairs the driver wrote. Only whole words that lie inside the
 * arrays count, whatever size the driver claims to have written.
 */
void mgmt_cr_dump_PrintToOutput(const uint8_t *offsets, const uint8_t *data, uint32_t capacity, uint32_t writtenSize)
{
    const uint32_t usable = writtenSize < capacity ? writtenSize : capacity;
    const uint32_t entries = usable / kCrWordBytes;
    for (uint32_t i = 0; i < entries; i++) {
        uint32_t offset = 0;
        uint32_t value = 0;
        memcpy(&offset, offsets + static_cast<size_t>(i) * kCrWordBytes, sizeof(offset));
        memcpy(&value, data + static_cast<size_t>(i) * kCrWordBytes, sizeof(value));
        out_printf("0x%08x 0x%08x\n", offset, value);
    }
}

} // namespace

int mgmt_cr_dump_Print(vmk_MgmtUserHandle mgmtUserHandle, qirt_en_MgmtIFParam *comKernelParams)
{
    qirt_en_MgmtIFCrDumpOut dump;
    memset(&dump, 0, sizeof(dump));
    comKernelParams->status = 0;

    int rc = vmk_MgmtUserCallbackInvokeInt(mgmtUserHandle, 0, QIRT_EN_MGMTIF_CB_CR_DUMP, 2, comKernelParams, &dump);
    const en_mgmt_UplinkNameText name = en_mgmt_UplinkName(comKernelParams->uplinkName);
    uint32_t status = comKernelParams->status;
    if (rc != 0 || status != 0) {
        out_printf("ERROR: QIRT_EN_MGMTIF_CB_CR_DUMP (get size) %s failed: status=0x%x, rc=%d\n", name.text, status,
                   rc);
        return -1;
    }

    const uint32_t capacity = dump.totalSize;
    out_printf("CR Dump %s size: %u\n", name.text, capacity);

    /* A dump of 0 bytes still gets its (empty) arrays and its second call. */
    std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[capacity]());
    std::unique_ptr<uint8_t[]> offsets(new (std::nothrow) uint8_t[capacity]());
    if (!data || !offsets) {
        out_printf("ERROR: Cannot alloc qirt_en_MgmtIFCrDumpOut, size %u\n", capacity);
        return -1;
    }
    dump.data = reinterpret_cast<uint32_t *>(data.get());
    dump.offsets = reinterpret_cast<uint32_t *>(offsets.get());
    dump.dataBytes = capacity;
    dump.totalSize = 0;
    dump.writtenSize = 0;

    comKernelParams->status = 0;
    rc = vmk_MgmtUserCallbackInvokeInt(mgmtUserHandle, 0, QIRT_EN_MGMTIF_CB_CR_DUMP, 2, comKernelParams, &dump);
    status = comKernelParams->status;
    if (rc != 0 || status != 0) {
        const en_mgmt_UplinkNameText again = en_mgmt_UplinkName(comKernelParams->uplinkName);
        out_printf("ERROR: QIRT_EN_MGMTIF_CB_CR_DUMP %s failed: status=0x%x, rc=%d\n", again.text, status, rc);
        return -1;
    }

    const uint32_t writtenSize = dump.writtenSize;
    const uint32_t totalSize = dump.totalSize;
    if (writtenSize % kCrWordBytes != 0) {
        out_printf("ERROR: Unexpected CR dump written size %u\n", writtenSize);
    }
    out_printf("CR Dump %u/%u bytes\n", writtenSize, totalSize);
    mgmt_cr_dump_PrintToOutput(offsets.get(), data.get(), capacity, writtenSize);
    return 0;
}
