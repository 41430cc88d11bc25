/*
 * floor_calls.cpp: what `qirtcli -n vmnic4 -i` cannot cost less than. A
 * process that makes exactly the library calls that run makes, through the
 * tool's own channel code (src/qirtcli_en_mgmt_channel.cpp: the API
 * signature and the calls): the channel opened with the signature, the
 * uplink list, the uplink looked up in it, its four information queries,
 * the channel closed. It prints nothing; its exit status is 0 when every
 * call succeeded.
 *
 *   qirtcli_bench_floor_calls [UPLINK]    (default vmnic4)
 */
#include <string.h>

#include "qirtcli_common.h"
#include "qirtcli_en_mgmt.h"

/* The channel code reports an unknown uplink through these; the floor prints nothing. */
void out_puts(const char *) {}
void out_printf(const char *, ...) {}

int main(int argc, char **argv)
{
    const char *uplink = argc > 1 ? argv[1] : "vmnic4";
    qirt_en_MgmtIFParam param;
    qirt_en_MgmtIFUplinksNamesList uplinks;
    memset(&param, 0, sizeof(param));
    memset(&uplinks, 0, sizeof(uplinks));

    if (vmk_MgmtUserInit(&qirt5_en_MgmtSig, 401, &mgmt5Handle) != 0) {
        return 1;
    }
    int rc = en_mgmt_GetUplinksForDrv(&param, &mgmt5Handle, &uplinks) != 0 ? 1 : 0;
    char name[QIRT_EN_MGMTIF_UPLINK_NAME_LEN] = {0};
    strncpy(name, uplink, sizeof(name) - 1);
    en_mgmt_SetUplinkMgmtHandle(name, &mgmtHandle, &uplinks);
    if (rc == 0 && mgmtHandle != nullptr) {
        memcpy(param.uplinkName, name, sizeof(param.uplinkName));
        qirt_en_MgmtIFDrvInfo drvInfo = {};
        qirt_en_MgmtIFPciAddr pciAddr = {};
        qirt_en_MgmtIFPermAddr permAddr = {};
        qirt_en_MgmtIFUplinkWolState wol = {};
        const struct {
            qirt_en_MgmtIFCBs id;
            void *answer;
        } queries[] = {
            {QIRT_EN_MGMTIF_CB_GET_DRVINFO, &drvInfo},
            {QIRT_EN_MGMTIF_CB_GET_PCI_ADDR, &pciAddr},
            {QIRT_EN_MGMTIF_CB_GET_PERMENANT_MACADDR, &permAddr},
            {QIRT_EN_MGMTIF_CB_GET_WOL, &wol},
        };
        for (const auto &query : queries) {
            if (rc == 0) {
                rc = en_mgmt_InvokeQuery(query.id, &param, query.answer, "ERROR: query failed");
            }
        }
    } else {
        rc = 1;
    }
    vmk_MgmtUserDestroy(mgmt5Handle);
    return rc;
}
