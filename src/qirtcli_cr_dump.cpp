/* qirtcli_cr_dump.cpp: not built yet; the dispatch rows that use it do not act. */
#include "qirtcli_en_mgmt.h"
#include "qirtcli_ecn.h"

int mgmt_cr_dump_Print(vmk_MgmtUserHandle, qirt_en_MgmtIFParam *)
{
    return 0;
}
