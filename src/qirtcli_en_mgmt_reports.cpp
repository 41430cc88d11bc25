/*
 * qirtcli_en_mgmt_reports.cpp: the reports that the driver renders itself
 * (RSS engines, DVX VFs, vport info, connection tracking, uplink properties
 * and timeouts).
 *
 * All six are one exchange: the tool hands the driver a block of its own
 * memory described by a qirt_en_MgmtIFStringBuffer; when the driver answers
 * VMK_LIMIT_EXCEEDED with some text written, the block is freed and the next
 * attempt asks with one half more room. The text of the last answer is
 * printed in one string element, escaped as XML character data.
 */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "qirtcli_common.h"
#include "qirtcli_en_mgmt.h"

namespace {

/* The members of the family, in the order of the table below. */
enum ReportKind {
    REPORT_RSS_ENGINE,
    REPORT_DVX,
    REPORT_VPORT,
    REPORT_CONN_TRACK,
    REPORT_UPLINK_PROPS,
    REPORT_TIMEOUTS
};

struct ReportMember {
    qirt_en_MgmtIFCBs callbackId;
    uint32_t requestSize; /* the request record sent first; 0: the callback takes none */
    uint32_t firstSize;   /* bytes of the first block */
    const char *allocMessage;
    const char *callFailMessage;
    const char *statusLine;
};

constexpr ReportMember kReports[] = {
    {QIRT_EN_MGMTIF_CB_GET_RSS_ENGINE, sizeof(qirt_en_MgmtIFRssEngineConfig), 4096,
     "ERROR: Cannot alloc en_mgmt_GetRssEngine buffer %u bytes\n", "ERROR: GET_RSS_ENGINE failed: rc=%d\n",
     "GET_RSS_ENGINE failed: status=%x\n"},
    {QIRT_EN_MGMTIF_CB_GET_DVX_INFO, sizeof(qirt_en_MgmtIFDvxConfig), 4096,
     "ERROR: Cannot alloc en_mgmt_GetDvxList buffer %u bytes\n", "ERROR: GET_DVX_INFO failed: rc=%d\n",
     "GET_DVX_INFO failed: status=%x\n"},
    {QIRT_EN_MGMTIF_CB_GET_VPORT_INFO, sizeof(qirt_en_MgmtIFVportConfig), 65536,
     "ERROR: Cannot alloc en_mgmt_GetVportInfo buffer %u bytes\n", "ERROR: GET_VPORT_INFO failed: rc=%d\n",
     "GET_VPORT_INFO failed: status=%x\n"},
    {QIRT_EN_MGMTIF_CB_GET_CONN_TRACK, sizeof(qirt_en_MgmtIFConnTrackConfig), 4096,
     "ERROR: Cannot alloc en_mgmt_GetConnTrack buffer %u bytes\n", "ERROR: GET_CONN_TRACK failed: rc=%d\n",
     "GET_CONN_TRACK failed: status=%x\n"},
    {QIRT_EN_MGMTIF_CB_GET_UPLINK_PROPS, 0, 65536, "ERROR: Cannot alloc en_mgmt_GetUplinkProps buffer %u bytes\n",
     "ERROR: GET_UPLINK_PROPS failed: rc=%d\n", "GET_UPLINK_PROPS failed: status=%x\n"},
    {QIRT_EN_MGMTIF_CB_GET_TIMEOUT_CONFIG, 0, 4096, "ERROR: Cannot alloc en_mgmt_GetTimeoutConfig buffer %u bytes\n",
     "ERROR: GET_TIMEOUT_CONFIG failed: rc=%d\n", "GET_TIMEOUT_CONFIG failed: status=%x\n"},
};
static_assert(sizeof(kReports) / sizeof(kReports[0]) == REPORT_TIMEOUTS + 1, "one member per report");
static_assert(kReports[REPORT_RSS_ENGINE].callbackId == QIRT_EN_MGMTIF_CB_GET_RSS_ENGINE, "table order");
static_assert(kReports[REPORT_TIMEOUTS].callbackId == QIRT_EN_MGMTIF_CB_GET_TIMEOUT_CONFIG, "table order");

/* A block of qirtcli_zeroed_block, freed when its holder goes. */
struct FreeBlock {
    void operator()(char *block) const
    {
        free(block);
    }
};
using ZeroedBlock = std::unique_ptr<char, FreeBlock>;

/* The largest block a string buffer can describe. */
constexpr uint32_t kMaxBufferSize = UINT32_MAX;

/*
 * Asks the driver for one report and prints it. request is the member's
 * request record (nullptr for the members that take none); it is sent
 * unchanged in every attempt. Returns the result of the last invocation
 * (0 when the driver was reached, whatever status it gave), or -1 when a
 * block cannot be allocated.
 */
int en_mgmt_GetDriverReport(ReportKind kind, void *request, qirt_en_MgmtIFParam *comKernelParams)
{
    const ReportMember &m = kReports[kind];
    uint32_t size = m.firstSize;

    for (;;) {
        /* Cleared: a driver that claims more than it wrote shows zeros, never old heap bytes. */
        /* A large block costs memory only where the driver writes. */
        ZeroedBlock block(static_cast<char *>(qirtcli_zeroed_block(size)));
        if (!block) {
            out_printf(m.allocMessage, size);
            return -1;
        }
        qirt_en_MgmtIFStringBuffer strBuf;
        strBuf.buffer = block.get();
        strBuf.bufferSize = size;
        strBuf.written = 0;

        int rc = 0;
        if (m.requestSize != 0) {
            rc = vmk_MgmtUserCallbackInvokeInt(mgmtHandle, 0, m.callbackId, 3, request, comKernelParams, &strBuf);
        } else {
            rc = vmk_MgmtUserCallbackInvokeInt(mgmtHandle, 0, m.callbackId, 2, comKernelParams, &strBuf);
        }
        if (rc != 0) {
            out_printf(m.callFailMessage, rc);
            return rc;
        }

        const uint32_t status = comKernelParams->status;
        const uint32_t written = strBuf.written;
        if (status == VMK_LIMIT_EXCEEDED && written != 0) {
            /* More text than fits: free this block before asking with a larger one. */
            block.reset();
            const uint64_t next = static_cast<uint64_t>(size) + size / 2;
            if (next > kMaxBufferSize) {
                out_printf(m.allocMessage, kMaxBufferSize);
                return -1;
            }
            size = static_cast<uint32_t>(next);
            continue;
        }

        /* Only this block is read, whatever the driver wrote back into the record. */
        size_t len = written < size ? written : size;
        const void *nul = memchr(block.get(), '\0', len);
        if (nul != nullptr) {
            len = static_cast<size_t>(static_cast<const char *>(nul) - block.get());
        }
        out_markup("<string>");
        if (status != 0) {
            out_printf(m.statusLine, status);
        }
        out_text(block.get(), len);
        out_text("\n", 1);
        out_markup("</string>");
        return rc;
    }
}

} // namespace

int en_mgmt_GetRssEngine(qirt_en_MgmtIFParam *comKernelParams, int rssEngineQueueId)
{
    qirt_en_MgmtIFRssEngineConfig request;
    memset(&request, 0, sizeof(request));
    if (rssEngineQueueId >= 0) {
        request.dumpIndirTable = 1;
        request.dumpSingleEngine = 1;
        request.primaryOsQueueId = static_cast<uint32_t>(rssEngineQueueId);
    }
    return en_mgmt_GetDriverReport(REPORT_RSS_ENGINE, &request, comKernelParams);
}

int en_mgmt_GetDvxList(qirt_en_MgmtIFParam *comKernelParams)
{
    qirt_en_MgmtIFDvxConfig request;
    memset(&request, 0, sizeof(request));
    return en_mgmt_GetDriverReport(REPORT_DVX, &request, comKernelParams);
}

int en_mgmt_GetVportInfo(qirt_en_MgmtIFParam *comKernelParams, uint32_t vportNum)
{
    qirt_en_MgmtIFVportConfig request;
    memset(&request, 0, sizeof(request));
    request.vportNum = vportNum;
    /* Every section of the report. */
    request.queryUc = 1;
    request.queryMc = 1;
    request.queryMtu = 1;
    request.queryPromisc = 1;
    request.queryVlans = 1;
    request.queryRoceTable = 1;
    request.queryIcmStat = 1;
    return en_mgmt_GetDriverReport(REPORT_VPORT, &request, comKernelParams);
}

int en_mgmt_GetConnTrack(qirt_en_MgmtIFParam *comKernelParams, int connTrackHwID, int format)
{
    qirt_en_MgmtIFConnTrackConfig request;
    memset(&request, 0, sizeof(request));
    request.format = static_cast<uint32_t>(format);         /* QIRT_EN_MGMT_IF_CONN_TRACK_FORMAT_HW or _VMK */
    request.onlyHwId = static_cast<int64_t>(connTrackHwID); /* -1: all objects */
    return en_mgmt_GetDriverReport(REPORT_CONN_TRACK, &request, comKernelParams);
}

int en_mgmt_GetUplinkProps(qirt_en_MgmtIFParam *comKernelParams)
{
    return en_mgmt_GetDriverReport(REPORT_UPLINK_PROPS, nullptr, comKernelParams);
}

int en_mgmt_GetTimeoutConfig(qirt_en_MgmtIFParam *comKernelParams)
{
    return en_mgmt_GetDriverReport(REPORT_TIMEOUTS, nullptr, comKernelParams);
}
