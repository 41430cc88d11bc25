/*
 * qirtcli_en_mgmt.h: the front end of qirtcli and the uplink operations.
 */
#ifndef QIRTCLI_EN_MGMT_H
#define QIRTCLI_EN_MGMT_H

#include <stddef.h>
#include <stdint.h>

#include "qirt_en_mgmtInterface.h"
#include "qirtcli_uplink_name.h"
#include "vmkmgmt_user.h"

/* ---- Options record ------------------------------------------------------ */

#define QIRTCLI_FILE_PATH_MAX 200

typedef enum {
    QIRT5_EN_MGMT_CONFIG_PROFILE_DEFAULT = 0,
    QIRT5_EN_MGMT_CONFIG_PROFILE_DPU = 1,
    QIRT5_EN_MGMT_CONFIG_PROFILE_QV_AS_ZR = 2,
    QIRT5_EN_MGMT_CONFIG_PROFILE_ZR = 3,
    QIRT5_EN_MGMT_CONFIG_PROFILE_MAX = 4
} en_mgmt_ConfigProfile;

extern const char *const nvConfigProfileNames[QIRT5_EN_MGMT_CONFIG_PROFILE_MAX];
extern const char *const nvConfigProfileDescriptions[QIRT5_EN_MGMT_CONFIG_PROFILE_MAX];

typedef struct {
    int menu;
    int menuIndex;
    int menuLong;
    int segmentType;
    int index1;
    int index2;
    int numObj1;
    int numObj2;
    int vhcaIdValid;
    int vhcaId;
} en_mgmt_RscDumpRequest;

typedef struct {
    unsigned int id;
    unsigned int valid;
} en_mgmt_VportRequest;

typedef struct {
    qirt_en_MgmtIFPciAddr sbdf;
    char hasSbdf;
    char applyProfile;
    int profile;
} en_mgmt_NVConfig;

typedef struct {
    char uplinksList;
    char uplinkInfo;
    char uplinkStatus;
    char uplinkLinkInfo;
    char uplinkProps;
    char coalesceParams;
    char adaptiveCoalesceParams;
    char ringStats;
    char uplinksFromPci;
    qirt_en_MgmtIFPciAddr pci;
    char nicFamily[10];
    /* Always terminated: a longer -n argument is cut to 31 characters. */
    char uplinkName[QIRT_EN_MGMTIF_UPLINK_NAME_LEN];
    /* One byte beyond the path keeps a 200-character path terminated. */
    char fliePath[QIRTCLI_FILE_PATH_MAX + 1];
    char snifferOp;
    char queueStats;
    char steeringDump;
    char asnRunScan;
    char asnRunStatDump;
    vmk_uintptr_t asnRunStatDumpHeapID;
    char flowsStatOp;
    char crDumpPrint;
    char rssEngine;
    char connTrack;
    char fwTracerOp;
    int rssEngineQueueId;
    char dvxList;
    int connTrackHwId;
    int connTrackFormat;
    char resourceDump;
    en_mgmt_RscDumpRequest rscdump;
    en_mgmt_VportRequest vport;
    char timeoutConfig;
    char fwPagesStatDump;
    en_mgmt_NVConfig nvConfig;
} en_mgmt_ConfigT;

extern en_mgmt_ConfigT en_mgmt_Config;
extern int debugMode;

/* ---- Channel and handles ------------------------------------------------- */

extern vmk_MgmtApiSignature qirt5_en_MgmtSig;
/* The cookie the tool opens the management handle with. */
#define QIRTCLI_MGMT_COOKIE 401
extern vmk_MgmtCallbackInfo qirt_en_MgmtCallbacks[QIRT_EN_MGMT_API_NUM_CALLBACKS];
extern vmk_MgmtUserHandle mgmt5Handle;
extern vmk_MgmtUserHandle mgmtHandle;

int en_mgmt_GetUplinksForDrv(qirt_en_MgmtIFParam *comKernelParams, vmk_MgmtUserHandle *mgmtHandlePtr,
                             qirt_en_MgmtIFUplinksNamesList *uplinksList);
void en_mgmt_SetUplinkMgmtHandle(const char uplinkName[QIRT_EN_MGMTIF_UPLINK_NAME_LEN],
                                 vmk_MgmtUserHandle *mgmtHandlePtr,
                                 const qirt_en_MgmtIFUplinksNamesList *qirt5uplinksLst);
int en_mgmt_UplinkPresent(const qirt_en_MgmtIFParam *comKernelParams);

/* Number of names in a list record, bounded by what the record holds. */
unsigned en_mgmt_ListCount(const qirt_en_MgmtIFUplinksNamesList *list);

/* A Param record for the i-th listed uplink: its name, status 0. */
qirt_en_MgmtIFParam en_mgmt_ListParam(const qirt_en_MgmtIFUplinksNamesList *list, unsigned i);

/*
 * One callback with the Param record and an answer record: 0 when both the delivery and the driver
 * succeeded, else 1 after failLine ("ERROR: <callback> CB failed").
 */
int en_mgmt_InvokeQuery(qirt_en_MgmtIFCBs id, qirt_en_MgmtIFParam *comKernelParams, void *answer, const char *failLine);

/* ---- Options ------------------------------------------------------------- */

int en_mgmt_ParseArgv(int argc, char **argv);
void en_mgmt_Usage(void);
int en_mgmt_ValidateParamsDependencies(void);
int en_mgmt_strtoint(const char *string, int *number, int base);

/* ---- Uplink listing ------------------------------------------------------ */

void en_mgmt_GetAllUplinks(qirt_en_MgmtIFParam *comKernelParams, qirt_en_MgmtIFUplinksNamesList *qirt5uplinksLst);
int en_mgmt_GetUplinksByPCIAddress(qirt_en_MgmtIFPciAddr pciAddr,
                                   const qirt_en_MgmtIFUplinksNamesList *qirt5uplinksLst);

/* ---- Uplink info, link status and state ---------------------------------- */

int en_mgmt_GetUplinkInfo(qirt_en_MgmtIFParam *comKernelParams);
int en_mgmt_GetUplinkLinkInfo(qirt_en_MgmtIFParam *comKernelParams);
int en_mgmt_GetUplinkStatus(qirt_en_MgmtIFParam *comKernelParams);
void en_mgmt_PrintLinkModes(const qirt_en_MgmtIFLinkMode *arr, int arrSize);

/* Opens the structure typeName with its first field, "Uplink": the uplink of the Param record. */
void en_mgmt_UplinkStructBegin(const char *typeName, const qirt_en_MgmtIFParam *comKernelParams);

/* Texts of wire values; every value not known gives the table's fallback text. */
const char *en_mgmt_LinkStateToStr(qirt_en_MgmtIFLinkState state);
const char *en_mgmt_DuplexToStr(qirt_en_MgmtIFLinkDuplex duplex);
const char *en_mgmt_PortTypeToStr(qirt_en_MgmtIFPortType port);
const char *en_mgmt_AutoNegToStr(qirt_en_MgmtIFAutoNegMode autoneg);
const char *en_mgmt_TransTypeToStr(qirt_en_MgmtIFTransceiverType transceiver);
const char *en_mgmt_WolCapsToStr(qirt_en_MgmtIFUplinkWolCaps caps);
const char *en_mgmt_MediaTypeToStr(qirt_en_MgmtIFMediaType media);
const char *en_mgmt_UplinkStateToStr(qirt_en_MgmtIFUplinkState state);

/* ---- Coalescing and ring statistics -------------------------------------- */

int en_mgmt_GetCoalesceParams(qirt_en_MgmtIFParam *comKernelParams);
int en_mgmt_GetAdaptiveCoalesceParams(qirt_en_MgmtIFParam *comKernelParams);
int en_mgmt_GetRingsStatistics(qirt_en_MgmtIFParam *comKernelParams);
int en_mgmt_GetRxQueuesStatistics(qirt_en_MgmtIFParam *comKernelParams);

/* ---- Driver-rendered text reports ---------------------------------------- */

int en_mgmt_GetRssEngine(qirt_en_MgmtIFParam *comKernelParams, int rssEngineQueueId);
int en_mgmt_GetDvxList(qirt_en_MgmtIFParam *comKernelParams);
int en_mgmt_GetVportInfo(qirt_en_MgmtIFParam *comKernelParams, uint32_t vportNum);
int en_mgmt_GetConnTrack(qirt_en_MgmtIFParam *comKernelParams, int connTrackHwID, int format);
int en_mgmt_GetUplinkProps(qirt_en_MgmtIFParam *comKernelParams);
int en_mgmt_GetTimeoutConfig(qirt_en_MgmtIFParam *comKernelParams);

/* ---- Sniffer, steering dump and firmware pages --------------------------- */

int en_mgmt_SnifferEnable(qirt_en_MgmtIFParam *comKernelParams);
int en_mgmt_SnifferDisable(qirt_en_MgmtIFParam *comKernelParams);
int en_mgmt_SnifferQuery(qirt_en_MgmtIFParam *comKernelParams);
void en_mgmt_SnifferOpFinalizeOutput(qirt_en_MgmtIFParam *comKernelParams);
/*
 * The sniffer step of the dispatch: the operation that the letter of -S names ('e' enable, 'd' disable,
 * 'q' query), with its failure line when it fails; its result. Any other letter prints the invalid-operation
 * line and the usage, and is not a failure (0).
 */
int en_mgmt_SnifferDispatch(qirt_en_MgmtIFParam *comKernelParams, char op);
int en_mgmt_SteeringDump(qirt_en_MgmtIFParam *comKernelParams, char *fliePath);
int en_mgmt_FwPagesStatDump(qirt_en_MgmtIFParam *comKernelParams);

/* ---- Resource dump and menu ---------------------------------------------- */

int en_mgmt_ResourceDump(qirt_en_MgmtIFParam *comKernelParams, int segType, int vhcaIdValid, int vhcaId, int index1,
                         int index2, int numObj1, int numObj2, char *filePath);
int en_mgmt_ResourceMenu(qirt_en_MgmtIFParam *comKernelParams, int longFormat, int index);
void showRscDumpConfig(qirt_en_MgmtIFRscDumpConfig *config);

/* ---- Flows statistics, CR dump, address sanitizer, firmware tracer ------- */

typedef enum { mgmt_flows_stat_PrintTest = 0, mgmt_flows_stat_PrintXml = 1 } mgmt_flows_stat_PrintFormat;

int mgmt_flows_stat_Get(vmk_MgmtUserHandle mgmtUserHandle, qirt_en_MgmtIFParam *comKernelParams,
                        mgmt_flows_stat_PrintFormat format);
int mgmt_flows_stat_GetAllUplinks(vmk_MgmtUserHandle mgmtUserHandle, qirt_en_MgmtIFUplinksNamesList *uplinks,
                                  mgmt_flows_stat_PrintFormat format);
int mgmt_flows_stat_Clean(vmk_MgmtUserHandle mgmtUserHandle, qirt_en_MgmtIFParam *comKernelParams);
int mgmt_flows_stat_CleanAllUplinks(vmk_MgmtUserHandle mgmtUserHandle, qirt_en_MgmtIFUplinksNamesList *uplinks);
int mgmt_cr_dump_Print(vmk_MgmtUserHandle mgmtUserHandle, qirt_en_MgmtIFParam *comKernelParams);
int mgmt_asn_RunScanXml(vmk_MgmtUserHandle mgmtUserHandle);
int mgmt_asn_RunScanText(vmk_MgmtUserHandle mgmtUserHandle);
int mgmt_asn_RunStatDump(vmk_MgmtUserHandle mgmtUserHandle, vmk_uintptr_t heapID);
int mgmt_fw_tracer_Enable(vmk_MgmtUserHandle mgmtUserHandle, qirt_en_MgmtIFParam *comKernelParams);
int mgmt_fw_tracer_Disable(vmk_MgmtUserHandle mgmtUserHandle, qirt_en_MgmtIFParam *comKernelParams);
int mgmt_fw_tracer_PrintStatus(vmk_MgmtUserHandle mgmtUserHandle, qirt_en_MgmtIFParam *comKernelParams);
int mgmt_fw_tracer_PrintStatusAll(vmk_MgmtUserHandle mgmtUserHandle, qirt_en_MgmtIFUplinksNamesList *uplinks);

/* ---- NV-config profiles -------------------------------------------------- */

int en_mgmt_SetNVConfig(qirt_en_MgmtIFPciAddr *pci, int nvConfigProfile);

#endif /* QIRTCLI_EN_MGMT_H */
