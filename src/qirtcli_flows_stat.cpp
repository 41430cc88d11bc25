/* qirtcli_flows_stat.cpp: not built yet; the dispatch rows that use it do not act. */
#include "qirtcli_en_mgmt.h"
#include "qirtcli_ecn.h"

int mgmt_flows_stat_Get(vmk_MgmtUserHandle, qirt_en_MgmtIFParam *, mgmt_flows_stat_PrintFormat)
{
    return 0;
}

int mgmt_flows_stat_GetAllUplinks(vmk_MgmtUserHandle, qirt_en_MgmtIFUplinksNamesList *, mgmt_flows_stat_PrintFormat)
{
    return 0;
}

int mgmt_flows_stat_Clean(vmk_MgmtUserHandle, qirt_en_MgmtIFParam *)
{
    return 0;
}

int mgmt_flows_stat_CleanAllUplinks(vmk_MgmtUserHandle, qirt_en_MgmtIFUplinksNamesList *)
{
    return 0;
}
