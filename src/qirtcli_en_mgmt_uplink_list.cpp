/* qirtcli_en_mgmt_uplink_list.cpp: not built yet; the dispatch rows that use it do not act. */
#include "qirtcli_en_mgmt.h"
#include "qirtcli_ecn.h"

int en_mgmt_GetUplinksByPCIAddress(qirt_en_MgmtIFPciAddr, const qirt_en_MgmtIFUplinksNamesList *)
{
    return 0;
}

void en_mgmt_GetAllUplinks(qirt_en_MgmtIFParam *, qirt_en_MgmtIFUplinksNamesList *) {}
