/*
 * qirt_en_mgmtInterface.h
 *
 * The management interface shared by qirtcli and the Brivanta network
 * driver: callback ids, wire records and the enumerations of wire values.
 *
 * Every record is packed (1-byte alignment), in host byte order, and has
 * exactly the size that the callback table of the API signature gives for
 * its parameter; each size is pinned by a static_assert beside the record.
 */
#ifndef QIRT_EN_MGMT_INTERFACE_H
#define QIRT_EN_MGMT_INTERFACE_H

#include <stdint.h>

/* Identity of the management API. */
#define QIRT_EN_MGMT_API_VERSION 0x01020100u
#define QIRT_EN_MGMT_API_NAME "qirt5_en_mgmtIF"
#define QIRT_EN_MGMT_API_VENDOR "Brivanta"
#define QIRT_EN_MGMT_API_NUM_CALLBACKS 39

#define QIRT_EN_MGMTIF_UPLINK_NAME_LEN 32
#define QIRT_EN_MGMTIF_MAX_UPLINKS 32
#define QIRT_EN_MGMTIF_MAX_PCI_UPLINKS 2

/* Callback ids. */
typedef enum {
    QIRT_EN_MGMTIF_CB_GET_DRVINFO = 16,
    QIRT_EN_MGMTIF_CB_GET_PERMENANT_MACADDR = 17,
    QIRT_EN_MGMTIF_CB_GET_UPLINK_STATUS = 18,
    QIRT_EN_MGMTIF_CB_GET_LINK_STATUS = 19,
    QIRT_EN_MGMTIF_CB_GET_WOL = 20,
    QIRT_EN_MGMTIF_CB_GET_COALESCE = 21,
    QIRT_EN_MGMTIF_CB_GET_STAT_COUNT = 22,
    QIRT_EN_MGMTIF_CB_GET_STAT_STRINGS = 23,
    QIRT_EN_MGMTIF_CB_GET_STAT_COUNTERS = 24,
    QIRT_EN_MGMTIF_CB_GET_UPLINK_BY_PCI_ADDR = 25,
    QIRT_EN_MGMTIF_CB_GET_PCI_ADDR = 26,
    QIRT_EN_MGMTIF_CB_GET_UPLINKS_LIST = 27,
    QIRT_EN_MGMTIF_CB_SNIFFER_ENABLE = 28,
    QIRT_EN_MGMTIF_CB_SNIFFER_QUERY = 29,
    QIRT_EN_MGMTIF_CB_SNIFFER_DISABLE = 30,
    QIRT_EN_MGMTIF_CB_ECN_CMD = 31,
    QIRT_EN_MGMTIF_CB_GET_RX_QUEUES_STATS = 32,
    QIRT_EN_MGMTIF_CB_ETS_CMD = 33,
    QIRT_EN_MGMTIF_CB_STEERING_DUMP = 34,
    QIRT_EN_MGMTIF_CB_FLOWS_STAT_GET = 35,
    QIRT_EN_MGMTIF_CB_FLOWS_STAT_CLEAN = 36,
    QIRT_EN_MGMTIF_CB_ASN_SCAN = 37,
    QIRT_EN_MGMTIF_CB_ASN_STAT_DUMP = 38,
    QIRT_EN_MGMTIF_CB_CR_DUMP = 39,
    QIRT_EN_MGMTIF_CB_GET_RSS_ENGINE = 40,
    QIRT_EN_MGMTIF_CB_GET_DVX_INFO = 41,
    QIRT_EN_MGMTIF_CB_GET_VPORT_INFO = 42,
    QIRT_EN_MGMTIF_CB_GET_CONN_TRACK = 43,
    QIRT_EN_MGMTIF_CB_GET_FW_TRACER_STATE = 44,
    QIRT_EN_MGMTIF_CB_SET_FW_TRACER_STATE = 45,
    QIRT_EN_MGMTIF_CB_RESOURCE_DUMP = 46,
    QIRT_EN_MGMTIF_CB_RESOURCE_MENU = 47,
    QIRT_EN_MGMTIF_CB_GET_TIMEOUT_CONFIG = 48,
    QIRT_EN_MGMTIF_CB_FW_PAGES_STAT_DUMP = 49,
    QIRT_EN_MGMTIF_CB_STRESS_PLUGIN_OPS = 50,
    QIRT_EN_MGMTIF_CB_COVERAGE_REQ = 51,
    QIRT_EN_MGMTIF_CB_SET_NV_CONFIG = 52,
    QIRT_EN_MGMTIF_CB_GET_UPLINK_PROPS = 53,
    QIRT_EN_MGMTIF_CB_SET_ALL_VFS_ADMIN_STATE = 54,
    QIRT_EN_MGMTIF_CB_MAX = 55
} qirt_en_MgmtIFCBs;

#pragma pack(push, 1)

/* ---- Records shared by several features ---------------------------------- */

/* The per-uplink request header. */
typedef struct {
    uint8_t uplinkName[QIRT_EN_MGMTIF_UPLINK_NAME_LEN];
    uint32_t status;
} qirt_en_MgmtIFParam;

/* A PCI function address. */
typedef struct {
    uint16_t seg;
    uint8_t bus;
    uint8_t dev;
    uint8_t fn;
} qirt_en_MgmtIFPciAddr;

/* The uplinks of one PCI function. */
typedef struct {
    uint8_t uplinkName[QIRT_EN_MGMTIF_MAX_PCI_UPLINKS][QIRT_EN_MGMTIF_UPLINK_NAME_LEN];
    uint8_t numOfUplinks;
    uint32_t status;
} qirt_en_MgmtIFUplinkNames;

/* All uplinks of the driver. */
typedef struct {
    uint8_t uplinkName[QIRT_EN_MGMTIF_MAX_UPLINKS][QIRT_EN_MGMTIF_UPLINK_NAME_LEN];
    uint8_t numOfUplinks;
    uint32_t status;
} qirt_en_MgmtIFUplinksNamesList;

/* A text buffer in the tool's memory that the driver fills. */
typedef struct {
    char *buffer;
    uint32_t bufferSize;
    uint32_t written;
} qirt_en_MgmtIFStringBuffer;

/* ---- Uplink information: driver info, link status, state, WoL ------------ */

/* ---- Coalescing and ring statistics -------------------------------------- */

/* ---- Driver-rendered text reports ---------------------------------------- */

/* ---- Sniffer, steering dump, resource dump and menu ---------------------- */

/* ---- Flows statistics, CR dump and address sanitizer --------------------- */

/* ---- Firmware tracer ----------------------------------------------------- */

/* ---- ECN congestion control ---------------------------------------------- */

typedef enum { MGMT_ECN_PROTOCOL_R_ROCE_RP = 1, MGMT_ECN_PROTOCOL_R_ROCE_NP = 2 } qirt_en_MgmtIFEcnProtocol;

typedef enum {
    MGMT_ECN_OP_ENABLE = 0x01,
    MGMT_ECN_OP_DISABLE = 0x02,
    MGMT_ECN_OP_QUERY = 0x04,
    MGMT_ECN_OP_SET = 0x08,
    MGMT_ECN_OP_GET = 0x10,
    MGMT_ECN_OP_STATS_GET = 0x20,
    MGMT_ECN_OP_STATS_CLR = 0x40
} qirt_en_MgmtIFEcnOperation;

typedef struct {
    uint64_t cnpPktsSent;
    uint64_t cnpIgnored;
    uint64_t cnpHandled;
    uint64_t ecnMarkedRocePackets;
} qirt_en_MgmtIFEcnStats;
static_assert(sizeof(qirt_en_MgmtIFEcnStats) == 32, "ECN statistics size");

typedef struct {
    uint32_t minTimeBetweenCnps;
    uint32_t cnpDscp;
    uint32_t cnpPrioMode;
    uint32_t cnp802PPrio;
} qirt_en_MgmtIFEcnCongParamsNp;
static_assert(sizeof(qirt_en_MgmtIFEcnCongParamsNp) == 16, "ECN NP parameters size");

typedef struct {
    uint32_t clampTgtRate;
    uint32_t clampTgtRateAfterTimeInc;
    uint32_t rpgTimeReset;
    uint32_t rpgByteReset;
    uint32_t rpgThreshold;
    uint32_t rpgMaxRate;
    uint32_t rpgAiRate;
    uint32_t rpgHaiRate;
    uint32_t rpgGd;
    uint32_t rpgMinDecFac;
    uint32_t rpgMinRate;
    uint32_t rateToSetOnFirstCnp;
    uint32_t dceTcpG;
    uint32_t dceTcpRtt;
    uint32_t rateReduceMonitorPeriod;
    uint32_t initialAlphaValue;
} qirt_en_MgmtIFEcnCongParamsRp;
static_assert(sizeof(qirt_en_MgmtIFEcnCongParamsRp) == 64, "ECN RP parameters size");

typedef struct {
    uint8_t protocol;
    uint8_t operation;
    union {
        qirt_en_MgmtIFEcnStats stats;
        qirt_en_MgmtIFEcnCongParamsRp rpCtrl;
        qirt_en_MgmtIFEcnCongParamsNp npCtrl;
    } u;
    uint32_t ctrlBm;
} qirt_en_MgmtIFEcnParams;
static_assert(sizeof(qirt_en_MgmtIFEcnParams) == 70, "ECN request size");

/* ---- NV-config profiles -------------------------------------------------- */

#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(qirt_en_MgmtIFParam) == 36, "Param record size");
static_assert(sizeof(qirt_en_MgmtIFPciAddr) == 5, "PCI address record size");
static_assert(sizeof(qirt_en_MgmtIFUplinkNames) == 69, "uplink names record size");
static_assert(sizeof(qirt_en_MgmtIFUplinksNamesList) == 1029, "uplink list record size");
static_assert(sizeof(qirt_en_MgmtIFStringBuffer) == 16, "string buffer record size");
#endif

#endif /* QIRT_EN_MGMT_INTERFACE_H */
