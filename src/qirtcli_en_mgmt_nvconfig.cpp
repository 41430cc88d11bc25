/* qirtcli_en_mgmt_nvconfig.cpp: not built yet; the dispatch rows that use it do not act. */
#include "qirtcli_en_mgmt.h"
#include "qirtcli_ecn.h"

int en_mgmt_SetNVConfig(qirt_en_MgmtIFPciAddr *, int)
{
    return 0;
}
