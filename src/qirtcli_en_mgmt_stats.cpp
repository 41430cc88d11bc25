/* qirtcli_en_mgmt_stats.cpp: not built yet; the dispatch rows that use it do not act. */
#include "qirtcli_en_mgmt.h"
#include "qirtcli_ecn.h"

int en_mgmt_GetCoalesceParams(qirt_en_MgmtIFParam *)
{
    return 0;
}

int en_mgmt_GetAdaptiveCoalesceParams(qirt_en_MgmtIFParam *)
{
    return 0;
}

int en_mgmt_GetRingsStatistics(qirt_en_MgmtIFParam *)
{
    return 0;
}

int en_mgmt_GetRxQueuesStatistics(qirt_en_MgmtIFParam *)
{
    return 0;
}
