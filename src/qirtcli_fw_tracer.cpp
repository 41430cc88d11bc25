/* qirtcli_fw_tracer.cpp: not built yet; the dispatch rows that use it do not act. */
#include "qirtcli_en_mgmt.h"
#include "qirtcli_ecn.h"

int mgmt_fw_tracer_Enable(vmk_MgmtUserHandle, qirt_en_MgmtIFParam *)
{
    return 0;
}

int mgmt_fw_tracer_Disable(vmk_MgmtUserHandle, qirt_en_MgmtIFParam *)
{
    return 0;
}

int mgmt_fw_tracer_PrintStatus(vmk_MgmtUserHandle, qirt_en_MgmtIFParam *)
{
    return 0;
}

int mgmt_fw_tracer_PrintStatusAll(vmk_MgmtUserHandle, qirt_en_MgmtIFUplinksNamesList *)
{
    return 0;
}
