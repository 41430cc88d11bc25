/* qirtcli_en_mgmt_uplink_info.cpp: not built yet; the dispatch rows that use it do not act. */
#include "qirtcli_en_mgmt.h"
#include "qirtcli_ecn.h"

int en_mgmt_GetUplinkInfo(qirt_en_MgmtIFParam *)
{
    return 0;
}

int en_mgmt_GetUplinkLinkInfo(qirt_en_MgmtIFParam *)
{
    return 0;
}

int en_mgmt_GetUplinkStatus(qirt_en_MgmtIFParam *)
{
    return 0;
}
