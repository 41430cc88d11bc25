/*
 * qirtcli_en_mgmt_sniffer_steering.cpp: the packet sniffer of an uplink,
 * the steering-table dump into a file and the firmware-pages statistics
 * dump to the kernel log.
 */
#include <string.h>

#include "qirtcli_common.h"
#include "qirtcli_en_mgmt.h"
#include "qirtcli_en_mgmt_dump_file.h"

namespace {

/* ---- Sniffer ------------------------------------------------------------- */

enum SnifferOp { SNIFFER_OP_ENABLE, SNIFFER_OP_DISABLE, SNIFFER_OP_QUERY, SNIFFER_OP_COUNT };

/* A sniffer operation: the letter of -S that names it, its callback, and the lines of its failure. */
struct SnifferCall {
    char letter;
    int (*run)(qirt_en_MgmtIFParam *comKernelParams);
    qirt_en_MgmtIFCBs id;
    const char *failLine;   /* the invocation failed */
    const char *opFailLine; /* the operation failed, as the dispatch says it */
};

/* By SnifferOp. */
const SnifferCall kSnifferCalls[SNIFFER_OP_COUNT] = {
    {'e', en_mgmt_SnifferEnable, QIRT_EN_MGMTIF_CB_SNIFFER_ENABLE, "ERROR: QIRT_EN_MGMTIF_CB_SNIFFER_ENABLE CB failed",
     "ERROR: en_mgmt_SnifferEnable failed"},
    {'d', en_mgmt_SnifferDisable, QIRT_EN_MGMTIF_CB_SNIFFER_DISABLE,
     "ERROR: QIRT_EN_MGMTIF_CB_SNIFFER_DISABLE CB failed", "ERROR: en_mgmt_SnifferDisable failed"},
    {'q', en_mgmt_SnifferQuery, QIRT_EN_MGMTIF_CB_SNIFFER_QUERY, "ERROR: QIRT_EN_MGMTIF_CB_SNIFFER_QUERY CB failed",
     "ERROR: en_mgmt_SnifferQuery failed"},
};

struct SnifferStateText {
    uint32_t status;
    const char *text;
};

/* The sniffer's state, as the driver leaves it in the Param record's status. */
const SnifferStateText kSnifferStates[] = {
    {VMK_IS_ENABLED, "Enabled"},
    {VMK_IS_DISABLED, "Disabled"},
    {VMK_NOT_SUPPORTED, "Not Supported"},
};

const char *snifferStateToStr(uint32_t status)
{
    for (const SnifferStateText &s : kSnifferStates) {
        if (s.status == status) {
            return s.text;
        }
    }
    return "Internal error";
}

/* The status is the driver's answer, not an error: only the invocation can fail. */
int snifferRun(qirt_en_MgmtIFParam *comKernelParams, SnifferOp op)
{
    const SnifferCall &call = kSnifferCalls[op];
    const int rc = vmk_MgmtUserCallbackInvokeInt(mgmtHandle, 0, call.id, 1, comKernelParams);
    if (rc != 0) {
        out_puts(call.failLine);
        return rc;
    }
    en_mgmt_SnifferOpFinalizeOutput(comKernelParams);
    return 0;
}

} // namespace

int en_mgmt_SnifferEnable(qirt_en_MgmtIFParam *comKernelParams)
{
    return snifferRun(comKernelParams, SNIFFER_OP_ENABLE);
}

int en_mgmt_SnifferDisable(qirt_en_MgmtIFParam *comKernelParams)
{
    return snifferRun(comKernelParams, SNIFFER_OP_DISABLE);
}

int en_mgmt_SnifferQuery(qirt_en_MgmtIFParam *comKernelParams)
{
    return snifferRun(comKernelParams, SNIFFER_OP_QUERY);
}

int en_mgmt_SnifferDispatch(qirt_en_MgmtIFParam *comKernelParams, char op)
{
    for (const SnifferCall &call : kSnifferCalls) {
        if (call.letter == op) {
            const int rc = call.run(comKernelParams);
            if (rc != 0) {
                out_puts(call.opFailLine);
            }
            return rc;
        }
    }
    /* Not a failure: the dispatch goes on. */
    out_puts("ERROR: Invalid sniffer operation specified");
    en_mgmt_Usage();
    return 0;
}

void en_mgmt_SnifferOpFinalizeOutput(qirt_en_MgmtIFParam *comKernelParams)
{
    const uint32_t status = comKernelParams->status;

    en_mgmt_UplinkStructBegin("SnifferStatus", comKernelParams);
    xml_struct_str_field("Sniffer status", snifferStateToStr(status));
    xml_struct_end();
}

/* ---- Steering dump ------------------------------------------------------- */

/*
 * Fetches the steering tables chunk after chunk and writes each chunk's text
 * to the file as it arrives, so that a dump of any length needs one chunk of
 * memory. The driver keeps the position; the Param record's status is not
 * looked at. Returns the last invocation's result, 1 when the file could
 * not be opened or not be written whole, or -1 when the driver kept the
 * dump going with empty chunks (QIRTCLI_DUMP_EMPTY_PIECES_MAX in a row).
 */
int en_mgmt_SteeringDump(qirt_en_MgmtIFParam *comKernelParams, char *fliePath)
{
    en_mgmt_DumpFile file(true);
    const int openError = file.open(fliePath);
    if (openError != 0) {
        if (openError == DUMP_FILE_IS_STDOUT) {
            en_mgmt_DumpFileStdoutLine(fliePath);
        } else {
            out_printf("%s \n", strerror(openError));
        }
        out_puts("ERROR: Failed opening the given file, please check requirements)");
        return 1;
    }

    out_puts("sw_ver buff start\n");

    char chunk[QIRT_EN_MGMTIF_STEERING_CHUNK_SIZE];
    vmk_Bool morePrints = 1;
    int rc = 0;
    int fileError = 0;
    en_mgmt_EmptyPieces empty;
    bool endless = false;
    do {
        memset(chunk, 0, sizeof(chunk));
        rc = vmk_MgmtUserCallbackInvokeInt(mgmtHandle, 0, QIRT_EN_MGMTIF_CB_STEERING_DUMP, 3, comKernelParams, chunk,
                                           &morePrints);
        /* A chunk without its NUL ends at the chunk. After a failed write the rest is fetched, not written. */
        const size_t len = strnlen(chunk, sizeof(chunk));
        if (fileError == 0) {
            fileError = file.write(chunk, len);
        }
        endless = rc == 0 && empty.tooMany(len, morePrints != 0);
    } while (morePrints != 0 && rc == 0 && !endless);

    out_puts("sw_ver buff end\n");
    if (endless) {
        out_printf("ERROR: %u empty chunks in a row from QIRT_EN_MGMTIF_CB_STEERING_DUMP, the dump is ended\n",
                   static_cast<unsigned>(QIRTCLI_DUMP_EMPTY_PIECES_MAX));
        rc = -1;
    }
    if (rc != 0) {
        out_puts("ERROR: QIRT_EN_MGMTIF_CB_STEERING_DUMP failed");
    }

    const int closeError = file.close();
    if (fileError == 0) {
        fileError = closeError;
    }
    if (fileError != 0) {
        out_printf("ERROR: Failed writing %s: %s\n", fliePath, strerror(fileError));
        if (rc == 0) {
            rc = 1;
        }
    }
    return rc;
}

/* ---- Firmware-pages statistics ------------------------------------------- */

int en_mgmt_FwPagesStatDump(qirt_en_MgmtIFParam *comKernelParams)
{
    const int rc =
        vmk_MgmtUserCallbackInvokeInt(mgmtHandle, 0, QIRT_EN_MGMTIF_CB_FW_PAGES_STAT_DUMP, 1, comKernelParams);
    if (rc != 0) {
        out_printf("ERROR: FW_PAGES_STAT_DUMP failed: rc=%d\n", rc);
        return rc;
    }
    const uint32_t status = comKernelParams->status;
    if (status != 0) {
        out_printf("ERROR: FW_PAGES_STAT_DUMP failed: status=0x%x\n", status);
        return -1;
    }
    out_text("OK", 2);
    return 0;
}
