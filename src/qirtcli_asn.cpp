/* qirtcli_asn.cpp: not built yet; the dispatch rows that use it do not act. */
#include "qirtcli_en_mgmt.h"
#include "qirtcli_ecn.h"

int mgmt_asn_RunScanXml(vmk_MgmtUserHandle)
{
    return 0;
}

int mgmt_asn_RunScanText(vmk_MgmtUserHandle)
{
    return 0;
}

int mgmt_asn_RunStatDump(vmk_MgmtUserHandle, vmk_uintptr_t)
{
    return 0;
}
