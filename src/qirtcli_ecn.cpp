/* qirtcli_ecn.cpp: not built yet; the dispatch rows that use it do not act. */
#include "qirtcli_en_mgmt.h"
#include "qirtcli_ecn.h"

int mgmt_ecn_ParseArgs(int, char **)
{
    return 0;
}

int mgmt_ecn_ExecuteCmd(qirt_en_MgmtIFParam *, qirt_en_MgmtIFEcnParams *, vmk_MgmtUserHandle)
{
    return 0;
}

void mgmt_ecn_Usage(void) {}
