/* qirtcli_ecn.h: the ECN congestion-control sub-command. */
#ifndef QIRTCLI_ECN_H
#define QIRTCLI_ECN_H

#include "qirt_en_mgmtInterface.h"
#include "vmkmgmt_user.h"

/* The ECN request of the run: filled by the -E parse, sent and answered by the execution. */
extern qirt_en_MgmtIFEcnParams en_mgmt_EcnCtx;

/*
 * Parses every word after -E into en_mgmt_EcnCtx, on the scanner position
 * the main parse left (just past the word it took as the argument of -E).
 * Returns 0 when the request was accepted, 1 after its messages; -h prints
 * the ECN usage and ends the process with status 0.
 */
int mgmt_ecn_ParseArgs(int argc, char **argv);

/* The ECN usage text. */
void mgmt_ecn_Usage(void);

/*
 * Sends the request to the driver and prints its answer. Returns the
 * invocation's result when that is non-zero, else 0 on success and 1 when
 * the driver's answer is a failure.
 */
int mgmt_ecn_ExecuteCmd(qirt_en_MgmtIFParam *comKernelParams, qirt_en_MgmtIFEcnParams *ecnCtx,
                        vmk_MgmtUserHandle mgmtHandle);

#endif /* QIRTCLI_ECN_H */
