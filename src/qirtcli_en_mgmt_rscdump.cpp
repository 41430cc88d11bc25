/* qirtcli_en_mgmt_rscdump.cpp: not built yet; the dispatch rows that use it do not act. */
#include "qirtcli_en_mgmt.h"
#include "qirtcli_ecn.h"

int en_mgmt_ResourceDump(qirt_en_MgmtIFParam *, int, int, int, int, int, int, int, char *)
{
    return 0;
}

int en_mgmt_ResourceMenu(qirt_en_MgmtIFParam *, int, int)
{
    return 0;
}
