/*
 * qirtcli_en_mgmt_rscdump.cpp: the resource dump of an uplink into a file,
 * and the resource menu.
 *
 * Both operations frame everything they print in one string element and
 * close it on every path.
 */
#include <inttypes.h>
#include <string.h>

#include <memory>
#include <new>

#include "qirtcli_common.h"
#include "qirtcli_en_mgmt.h"
#include "qirtcli_en_mgmt_dump_file.h"

namespace {

constexpr uint32_t kRscDumpBufferSize = 4096;
constexpr uint32_t kRscMenuBufferSize = 1024;

bool callFailed(int rc, const qirt_en_MgmtIFParam *comKernelParams)
{
    return rc != 0 || comKernelParams->status != 0;
}

/* The end of the string element: the driver's bad status turns the result into -1. */
int rscStringEnd(const qirt_en_MgmtIFParam *comKernelParams, int result)
{
    const uint32_t status = comKernelParams->status;
    if (status != 0) {
        out_printf("ERROR: Bad status from kernel callback (%d)\n", static_cast<int>(status));
        result = -1;
    }
    out_markup("</string>");
    return result;
}

int rscFailureExit(const qirt_en_MgmtIFParam *comKernelParams, int result)
{
    out_printf("ERROR: Fail to invoke kernel callback (%d)\n", result);
    return rscStringEnd(comKernelParams, result);
}

/* A menu call that failed: the invocation line only when the invocation itself failed. */
int rscMenuFailure(const qirt_en_MgmtIFParam *comKernelParams, int rc)
{
    if (rc != 0) {
        out_printf("ERROR: Fail to invoke kernel callback (%d)\n", rc);
    }
    return rscStringEnd(comKernelParams, rc);
}

/*
 * Points the string buffer at the tool's own block, cleared, before a call:
 * whatever the driver wrote into the record in the call before never says
 * where or how much the next one writes, and nothing of an earlier answer
 * is left to be taken for this one. written goes back as the driver left it.
 */
void describeBlock(qirt_en_MgmtIFStringBuffer *record, char *block, uint32_t size)
{
    memset(block, 0, size);
    record->buffer = block;
    record->bufferSize = size;
}

/* One menu text, up to its NUL or the end of the buffer, and a line feed. */
void printMenuText(const char *buffer)
{
    out_text(buffer, strnlen(buffer, kRscMenuBufferSize));
    out_text("\n", 1);
}

} // namespace

void showRscDumpConfig(qirt_en_MgmtIFRscDumpConfig *config)
{
    const qirt_en_MgmtIFRscDumpConfig c = *config;
    out_puts("Resource Dump Request Info");
    out_printf("segType:        0x%x\n", c.segType);
    out_printf("vhcaIdValid:    %d\n", static_cast<int>(c.vhcaIdValid));
    out_printf("vhcaId:         %d\n", static_cast<int>(c.vhcaId));
    out_printf("index1:         0x%x\n", c.index1);
    out_printf("index2:         0x%x\n", c.index2);
    out_printf("numObj1:        %d\n", static_cast<int>(c.numObj1));
    out_printf("numObj2:        %d\n", static_cast<int>(c.numObj2));
    out_printf("seqNum:         %d\n", static_cast<int>(c.seqNum));
    out_printf("deviceOpaque:   0x%" PRIx64 "\n", static_cast<uint64_t>(c.deviceOpaque));
    out_printf("moreSegs:       %d\n", static_cast<int>(c.moreSegs));
}

/*
 * Dumps one resource segment type into filePath: the raw bytes of every
 * segment, fetched into one reused buffer, so that a dump of any size needs
 * the same memory. The first segment is written at once, so that a file that
 * cannot be written fails the dump there; the segments after it are gathered
 * into blocks of 64 KiB, each written when full and the last at the close.
 * The continuation (seqNum, deviceOpaque, moreSegs) goes back to the driver
 * as the driver left it.
 */
int en_mgmt_ResourceDump(qirt_en_MgmtIFParam *comKernelParams, int segType, int vhcaIdValid, int vhcaId, int index1,
                         int index2, int numObj1, int numObj2, char *filePath)
{
    out_markup("<string>");

    qirt_en_MgmtIFRscDumpConfig config;
    memset(&config, 0, sizeof(config));
    /* Cleared before every call (describeBlock). */
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kRscDumpBufferSize]);
    if (!buffer) {
        out_printf("ERROR: Failed to allocate %u bytes buffer \n", kRscDumpBufferSize);
        return rscFailureExit(comKernelParams, -1);
    }
    qirt_en_MgmtIFStringBuffer dumpBuffer;
    dumpBuffer.written = 0;

    en_mgmt_DumpFile file;
    const int openError = file.open(filePath);
    if (openError == DUMP_FILE_IS_STDOUT) {
        en_mgmt_DumpFileStdoutLine(filePath);
        return rscFailureExit(comKernelParams, -1);
    }
    if (openError != 0) {
        out_printf("ERROR: Fail to open %s for writing (%s))\n", filePath, strerror(openError));
        return rscFailureExit(comKernelParams, -1);
    }

    config.segType = static_cast<uint32_t>(segType);
    config.vhcaIdValid = static_cast<uint32_t>(vhcaIdValid);
    config.vhcaId = vhcaIdValid != 0 ? static_cast<uint32_t>(vhcaId) : 0;
    config.index1 = static_cast<uint32_t>(index1);
    config.index2 = static_cast<uint32_t>(index2);
    config.numObj1 = static_cast<uint32_t>(numObj1);
    config.numObj2 = static_cast<uint32_t>(numObj2);
    uint64_t total = 0;
    en_mgmt_EmptyPieces empty;

    for (;;) {
        if (debugMode != 0) {
            showRscDumpConfig(&config);
        }
        describeBlock(&dumpBuffer, buffer.get(), kRscDumpBufferSize);
        const int rc = vmk_MgmtUserCallbackInvokeInt(mgmtHandle, 0, QIRT_EN_MGMTIF_CB_RESOURCE_DUMP, 3, comKernelParams,
                                                     &config, &dumpBuffer);
        if (rc != 0) {
            file.close();
            return rscFailureExit(comKernelParams, rc);
        }
        if (comKernelParams->status != 0) {
            break;
        }
        /* Never more than the buffer holds, whatever the driver claims. */
        const uint32_t written = dumpBuffer.written > kRscDumpBufferSize ? kRscDumpBufferSize : dumpBuffer.written;
        if (debugMode != 0) {
            out_printf("Write %u bytes\n", written);
        }
        const int writeError = file.write(buffer.get(), written);
        if (writeError != 0) {
            out_printf("ERROR: Failed writing %s: %s\n", filePath, strerror(writeError));
            file.close();
            return rscFailureExit(comKernelParams, -1);
        }
        total += written;
        /* After the first bytes, which went to the file at once. */
        if (total != 0) {
            file.gatherBlocks();
        }
        if (config.moreSegs == 0) {
            break;
        }
        if (empty.tooMany(written, true)) {
            out_printf("ERROR: %u empty segments in a row from QIRT_EN_MGMTIF_CB_RESOURCE_DUMP, the dump is ended\n",
                       static_cast<unsigned>(QIRTCLI_DUMP_EMPTY_PIECES_MAX));
            file.close();
            return rscFailureExit(comKernelParams, -1);
        }
    }

    const int closeError = file.close();
    buffer.reset();
    if (closeError != 0) {
        out_printf("ERROR: Failed writing %s: %s\n", filePath, strerror(closeError));
        return rscFailureExit(comKernelParams, -1);
    }
    if (comKernelParams->status == 0 && debugMode != 0) {
        out_printf("Resource dumped successfuly. Size %" PRIu64 "\n", total);
    }
    return rscStringEnd(comKernelParams, 0);
}

/*
 * Prints the resource menu: the header, then every item, or only the item
 * `index` when it is 0 or more (none when the driver has no such item).
 */
int en_mgmt_ResourceMenu(qirt_en_MgmtIFParam *comKernelParams, int longFormat, int index)
{
    out_markup("<string>\n");

    qirt_en_MgmtIFRscMenuConfig menu;
    memset(&menu, 0, sizeof(menu));
    /* Cleared before every call (describeBlock). */
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kRscMenuBufferSize]);
    if (!buffer) {
        out_printf("ERROR: Failed to allocate %u bytes buffer\n", kRscMenuBufferSize);
        return rscFailureExit(comKernelParams, -1);
    }
    qirt_en_MgmtIFStringBuffer menuBuffer;
    menuBuffer.written = 0;

    menu.op = QIRT_EN_MGMT_IF_RSCDUMP_MENU_HEADER;
    menu.longFormat = static_cast<uint8_t>(longFormat);
    menu.param = 0;
    describeBlock(&menuBuffer, buffer.get(), kRscMenuBufferSize);
    int rc = vmk_MgmtUserCallbackInvokeInt(mgmtHandle, 0, QIRT_EN_MGMTIF_CB_RESOURCE_MENU, 3, comKernelParams, &menu,
                                           &menuBuffer);
    if (callFailed(rc, comKernelParams)) {
        out_puts("ERROR: Failed to get menu header");
        buffer.reset();
        return rscMenuFailure(comKernelParams, rc);
    }
    printMenuText(buffer.get());
    const int32_t count = static_cast<int32_t>(menu.param);

    /* Ascending item numbers; with an index, only that one. */
    const int64_t first = index >= 0 ? index : 0;
    const int64_t last = index >= 0 ? index : static_cast<int64_t>(count) - 1;
    menu.op = QIRT_EN_MGMT_IF_RSCDUMP_MENU_ITEM;
    for (int64_t item = first; item <= last && item < count; item++) {
        menu.param = static_cast<uint32_t>(item);
        describeBlock(&menuBuffer, buffer.get(), kRscMenuBufferSize);
        rc = vmk_MgmtUserCallbackInvokeInt(mgmtHandle, 0, QIRT_EN_MGMTIF_CB_RESOURCE_MENU, 3, comKernelParams, &menu,
                                           &menuBuffer);
        if (callFailed(rc, comKernelParams)) {
            out_printf("ERROR: Failed to get menu item %d\n", static_cast<int>(item));
            buffer.reset();
            return rscMenuFailure(comKernelParams, rc);
        }
        printMenuText(buffer.get());
    }

    buffer.reset();
    return rscStringEnd(comKernelParams, 0);
}
