/* qirtcli_ecn.h: the ECN congestion-control sub-command. */
#ifndef QIRTCLI_ECN_H
#define QIRTCLI_ECN_H

#include "qirt_en_mgmtInterface.h"
#include "vmkmgmt_user.h"

extern qirt_en_MgmtIFEcnParams en_mgmt_EcnCtx;

int mgmt_ecn_ParseArgs(int argc, char **argv);
void mgmt_ecn_Usage(void);
int mgmt_ecn_ExecuteCmd(qirt_en_MgmtIFParam *comKernelParams, qirt_en_MgmtIFEcnParams *ecnCtx,
                        vmk_MgmtUserHandle mgmtHandle);

#endif /* QIRTCLI_ECN_H */
