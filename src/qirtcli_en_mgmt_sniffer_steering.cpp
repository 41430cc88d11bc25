/* qirtcli_en_mgmt_sniffer_steering.cpp: not built yet; the dispatch rows that use it do not act. */
#include "qirtcli_en_mgmt.h"
#include "qirtcli_ecn.h"

int en_mgmt_SnifferEnable(qirt_en_MgmtIFParam *)
{
    return 0;
}

int en_mgmt_SnifferDisable(qirt_en_MgmtIFParam *)
{
    return 0;
}

int en_mgmt_SnifferQuery(qirt_en_MgmtIFParam *)
{
    return 0;
}

int en_mgmt_SteeringDump(qirt_en_MgmtIFParam *, char *)
{
    return 0;
}

int en_mgmt_FwPagesStatDump(qirt_en_MgmtIFParam *)
{
    return 0;
}
