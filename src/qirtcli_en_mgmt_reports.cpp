/* qirtcli_en_mgmt_reports.cpp: not built yet; the dispatch rows that use it do not act. */
#include "qirtcli_en_mgmt.h"
#include "qirtcli_ecn.h"

int en_mgmt_GetRssEngine(qirt_en_MgmtIFParam *, int)
{
    return 0;
}

int en_mgmt_GetDvxList(qirt_en_MgmtIFParam *)
{
    return 0;
}

int en_mgmt_GetVportInfo(qirt_en_MgmtIFParam *, uint32_t)
{
    return 0;
}

int en_mgmt_GetConnTrack(qirt_en_MgmtIFParam *, int, int)
{
    return 0;
}

int en_mgmt_GetUplinkProps(qirt_en_MgmtIFParam *)
{
    return 0;
}

int en_mgmt_GetTimeoutConfig(qirt_en_MgmtIFParam *)
{
    return 0;
}
