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

/*
 * Sizes of the records of the callbacks that the API declares but the tool
 * never invokes (ETS_CMD, STRESS_PLUGIN_OPS, COVERAGE_REQ and
 * SET_ALL_VFS_ADMIN_STATE): their content is the driver's, only their size
 * is part of the signature.
 */
#define QIRT_EN_MGMTIF_ETS_CMD_SIZE 17
#define QIRT_EN_MGMTIF_STRESS_PLUGIN_OPS_SIZE 16
#define QIRT_EN_MGMTIF_COVERAGE_REQ_SIZE 88
#define QIRT_EN_MGMTIF_VFS_ADMIN_STATE_SIZE 4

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

/*
 * The enumerations of wire values are 32 bits wide and have a fixed
 * underlying type, so that any value the driver sends is a valid value.
 */
typedef enum : uint32_t {
    QIRT_EN_MGMTIF_LINK_STATE_DOWN = 0,
    QIRT_EN_MGMTIF_LINK_STATE_UP = 1
} qirt_en_MgmtIFLinkState;

typedef enum : int32_t {
    QIRT_EN_MGMTIF_LINK_DUPLEX_AUTO = -1,
    QIRT_EN_MGMTIF_LINK_DUPLEX_HALF = 1,
    QIRT_EN_MGMTIF_LINK_DUPLEX_FULL = 2
} qirt_en_MgmtIFLinkDuplex;

/* One value, not a set of bits. */
typedef enum : uint32_t {
    QIRT_EN_MGMTIF_UPLINK_CABLE_TYPE_OTHER = 0,
    QIRT_EN_MGMTIF_UPLINK_CABLE_TYPE_TP = 1,
    QIRT_EN_MGMTIF_UPLINK_CABLE_TYPE_AUI = 2,
    QIRT_EN_MGMTIF_UPLINK_CABLE_TYPE_MII = 4,
    QIRT_EN_MGMTIF_UPLINK_CABLE_TYPE_FIBRE = 8,
    QIRT_EN_MGMTIF_UPLINK_CABLE_TYPE_BNC = 16,
    QIRT_EN_MGMTIF_UPLINK_CABLE_TYPE_DA = 32
} qirt_en_MgmtIFPortType;

typedef enum : uint32_t {
    QIRT_EN_MGMTIF_AUTONEG_MODE_DISABLED = 0,
    QIRT_EN_MGMTIF_AUTONEG_MODE_ENABLED = 1
} qirt_en_MgmtIFAutoNegMode;

typedef enum : uint32_t {
    QIRT_EN_MGMTIF_TRANSCEIVER_TYPE_OTHER = 0,
    QIRT_EN_MGMTIF_TRANSCEIVER_TYPE_INTERNAL = 1,
    QIRT_EN_MGMTIF_TRANSCEIVER_TYPE_EXTERNAL = 2
} qirt_en_MgmtIFTransceiverType;

/* A set of bits. */
typedef enum : uint32_t {
    QIRT_EN_MGMTIF_UPLINK_WAKE_ON_PHY = 0x01,
    QIRT_EN_MGMTIF_UPLINK_WAKE_ON_UCAST = 0x02,
    QIRT_EN_MGMTIF_UPLINK_WAKE_ON_MCAST = 0x04,
    QIRT_EN_MGMTIF_UPLINK_WAKE_ON_BCAST = 0x08,
    QIRT_EN_MGMTIF_UPLINK_WAKE_ON_ARP = 0x10,
    QIRT_EN_MGMTIF_UPLINK_WAKE_ON_MAGIC = 0x20,
    QIRT_EN_MGMTIF_UPLINK_WAKE_ON_MAGICSECURE = 0x40
} qirt_en_MgmtIFUplinkWolCaps;

typedef enum : uint32_t {
    QIRT_EN_MGMTIF_LINK_MEDIA_BASE_CX_SGMII = 0,
    QIRT_EN_MGMTIF_LINK_MEDIA_BASE_KX = 1,
    QIRT_EN_MGMTIF_LINK_MEDIA_BASE_CX4 = 2,
    QIRT_EN_MGMTIF_LINK_MEDIA_BASE_KX4 = 3,
    QIRT_EN_MGMTIF_LINK_MEDIA_BASE_KR = 4,
    QIRT_EN_MGMTIF_LINK_MEDIA_BASE_KR2 = 5,
    QIRT_EN_MGMTIF_LINK_MEDIA_BASE_CR4 = 6,
    QIRT_EN_MGMTIF_LINK_MEDIA_BASE_KR4 = 7,
    QIRT_EN_MGMTIF_LINK_MEDIA_BASE_R4 = 8,
    QIRT_EN_MGMTIF_LINK_MEDIA_BASE_CR = 9,
    QIRT_EN_MGMTIF_LINK_MEDIA_BASE_SR = 10,
    QIRT_EN_MGMTIF_LINK_MEDIA_BASE_ER = 11,
    QIRT_EN_MGMTIF_LINK_MEDIA_BASE_SR4 = 12,
    QIRT_EN_MGMTIF_LINK_MEDIA_BASE_LR4 = 13,
    QIRT_EN_MGMTIF_LINK_MEDIA_BASE_TX = 14,
    QIRT_EN_MGMTIF_LINK_MEDIA_BASE_T = 15,
    QIRT_EN_MGMTIF_LINK_MEDIA_BASE_CR2 = 16
} qirt_en_MgmtIFMediaType;

/* A set of bits. */
typedef enum : uint32_t {
    QIRT_EN_MGMTIF_UPLINK_STATE_ENABLED = 0x01,
    QIRT_EN_MGMTIF_UPLINK_STATE_DISABLED = 0x02,
    QIRT_EN_MGMTIF_UPLINK_STATE_PROMISC = 0x04,
    QIRT_EN_MGMTIF_UPLINK_STATE_BROADCAST_OK = 0x08,
    QIRT_EN_MGMTIF_UPLINK_STATE_MULTICAST_OK = 0x10
} qirt_en_MgmtIFUplinkState;

#define QIRT_EN_MGMTIF_DRV_TEXT_LEN 32
#define QIRT_EN_MGMTIF_MAC_LEN 6
#define QIRT_EN_MGMTIF_MAX_LINK_MODES 32

/* Answer of GET_DRVINFO: NUL-terminated texts. */
typedef struct {
    char driver[QIRT_EN_MGMTIF_DRV_TEXT_LEN];
    char version[QIRT_EN_MGMTIF_DRV_TEXT_LEN];
    char fwVersion[QIRT_EN_MGMTIF_DRV_TEXT_LEN];
    char busInfo[QIRT_EN_MGMTIF_DRV_TEXT_LEN];
} qirt_en_MgmtIFDrvInfo;
static_assert(sizeof(qirt_en_MgmtIFDrvInfo) == 128, "driver info size");

/* Answer of GET_PERMENANT_MACADDR: the first byte of the address first. */
typedef struct {
    uint8_t mac[QIRT_EN_MGMTIF_MAC_LEN];
} qirt_en_MgmtIFPermAddr;
static_assert(sizeof(qirt_en_MgmtIFPermAddr) == 6, "permanent address size");

/* Answer of GET_WOL. */
typedef struct {
    qirt_en_MgmtIFUplinkWolCaps supported;
    qirt_en_MgmtIFUplinkWolCaps enabled;
    uint8_t secureONPassword[16];
} qirt_en_MgmtIFUplinkWolState;
static_assert(sizeof(qirt_en_MgmtIFUplinkWolState) == 24, "Wake-on-LAN state size");

/* Answer of GET_UPLINK_STATUS: a set of qirt_en_MgmtIFUplinkState bits. */
typedef struct {
    qirt_en_MgmtIFUplinkState state;
} qirt_en_MgmtIFUplinkStatus;
static_assert(sizeof(qirt_en_MgmtIFUplinkStatus) == 4, "uplink status size");

/* One link mode; a speed of 0 is the auto mode. */
typedef struct {
    uint32_t speed;
    qirt_en_MgmtIFLinkDuplex duplex;
    qirt_en_MgmtIFMediaType media;
} qirt_en_MgmtIFLinkMode;
static_assert(sizeof(qirt_en_MgmtIFLinkMode) == 12, "link mode size");

/* Answer of GET_LINK_STATUS; each count gives the valid entries of its array. */
typedef struct {
    qirt_en_MgmtIFLinkState state;
    uint32_t speed;
    qirt_en_MgmtIFLinkDuplex duplex;
    qirt_en_MgmtIFLinkMode supported[QIRT_EN_MGMTIF_MAX_LINK_MODES];
    qirt_en_MgmtIFLinkMode advertising[QIRT_EN_MGMTIF_MAX_LINK_MODES];
    uint32_t supportedArraySz;
    uint32_t advertisingArraySz;
    qirt_en_MgmtIFPortType port;
    qirt_en_MgmtIFTransceiverType transceiver;
    qirt_en_MgmtIFAutoNegMode autoneg;
    qirt_en_MgmtIFLinkMode lpAdvertising[QIRT_EN_MGMTIF_MAX_LINK_MODES];
    uint32_t lpAdvertisingArraySz;
} qirt_en_MgmtIFLinkStatus;
static_assert(sizeof(qirt_en_MgmtIFLinkStatus) == 1188, "link status size");

/* ---- Coalescing and ring statistics -------------------------------------- */

/* Answer of GET_COALESCE. */
typedef struct {
    uint32_t pktRateLow;
    uint32_t pktRateHigh;
    uint32_t rxUsecsLow;
    uint32_t rxFramesLow;
    uint32_t rxUsecsHigh;
    uint32_t rxFramesHigh;
    uint32_t txUsecsLow;
    uint32_t txFramesLow;
    uint32_t txUsecsHigh;
    uint32_t txFramesHigh;
    uint32_t rxUsecs;
    uint32_t rxMaxFrames;
    uint32_t txUsecs;
    uint32_t txMaxFrames;
    uint8_t useAdaptiveRx;
    uint8_t useAdaptiveTx;
    uint16_t reserved;
    uint32_t rateSampleInterval;
} qirt_en_MgmtIFUplinkCoalesceParams;
static_assert(sizeof(qirt_en_MgmtIFUplinkCoalesceParams) == 64, "coalescing parameters size");

#define QIRT_EN_MGMTIF_MAX_STATS 4096
#define QIRT_EN_MGMTIF_STAT_NAME_LEN 64
#define QIRT_EN_MGMTIF_RX_QUEUES_STATS_LEN 65536

/* Answer of GET_STAT_COUNT: how many statistics the uplink has. */
typedef struct {
    uint32_t actualSize;
} qirt_en_MgmtIFStatCount;
static_assert(sizeof(qirt_en_MgmtIFStatCount) == 4, "statistics count size");

/* Answer of GET_STAT_STRINGS: slot i names counter i. */
typedef struct {
    uint32_t actualSize;
    char strings[QIRT_EN_MGMTIF_MAX_STATS][QIRT_EN_MGMTIF_STAT_NAME_LEN];
} qirt_en_MgmtIFStatStrings;
static_assert(sizeof(qirt_en_MgmtIFStatStrings) == 262148, "statistics names size");

/* Answer of GET_STAT_COUNTERS. */
typedef struct {
    uint32_t actualSize;
    uint64_t counters[QIRT_EN_MGMTIF_MAX_STATS];
} qirt_en_MgmtIFStatCounters;
static_assert(sizeof(qirt_en_MgmtIFStatCounters) == 32772, "statistics counters size");

/* ---- Driver-rendered text reports ---------------------------------------- */

/* Request of QIRT_EN_MGMTIF_CB_GET_RSS_ENGINE: all engines, or one with its indirection table. */
typedef struct {
    uint8_t dumpIndirTable;
    uint8_t dumpSingleEngine;
    uint32_t primaryOsQueueId;
} qirt_en_MgmtIFRssEngineConfig;
static_assert(sizeof(qirt_en_MgmtIFRssEngineConfig) == 6, "RSS engine request size");

/* Request of QIRT_EN_MGMTIF_CB_GET_DVX_INFO. */
typedef struct {
    uint32_t dummy;
} qirt_en_MgmtIFDvxConfig;
static_assert(sizeof(qirt_en_MgmtIFDvxConfig) == 4, "DVX request size");

/* Request of QIRT_EN_MGMTIF_CB_GET_VPORT_INFO: the vport and the sections of its report (bit 0 first). */
typedef struct {
    uint32_t vportNum;
    uint8_t queryUc : 1;
    uint8_t queryMc : 1;
    uint8_t queryMtu : 1;
    uint8_t queryPromisc : 1;
    uint8_t queryVlans : 1;
    uint8_t queryRoceTable : 1;
    uint8_t queryIcmStat : 1;
    uint8_t reserved : 1;
} qirt_en_MgmtIFVportConfig;
static_assert(sizeof(qirt_en_MgmtIFVportConfig) == 5, "vport request size");

typedef enum {
    QIRT_EN_MGMT_IF_CONN_TRACK_FORMAT_HW = 0,
    QIRT_EN_MGMT_IF_CONN_TRACK_FORMAT_VMK = 1
} qirt_en_MgmtIFConnTrackFormat;

/* Request of QIRT_EN_MGMTIF_CB_GET_CONN_TRACK: the format and one CT HW id, or -1 for all. */
typedef struct {
    uint32_t format; /* qirt_en_MgmtIFConnTrackFormat */
    int64_t onlyHwId;
} qirt_en_MgmtIFConnTrackConfig;
static_assert(sizeof(qirt_en_MgmtIFConnTrackConfig) == 12, "connection tracking request size");

/* ---- Sniffer, steering dump, resource dump and menu ---------------------- */

/* One piece of the steering dump: NUL-terminated text (parameter 2 of STEERING_DUMP). */
#define QIRT_EN_MGMTIF_STEERING_CHUNK_SIZE 4096

/* The request and continuation record of RESOURCE_DUMP. */
typedef struct {
    uint32_t segType;
    uint32_t vhcaIdValid;
    uint32_t vhcaId;
    uint32_t index1;
    uint32_t index2;
    uint32_t numObj1;
    uint32_t numObj2;
    uint32_t seqNum;       /* kept by the driver from one segment to the next */
    uint64_t deviceOpaque; /* the device's continuation cookie, kept by the driver */
    uint8_t moreSegs;      /* boolean: another segment follows */
} qirt_en_MgmtIFRscDumpConfig;
static_assert(sizeof(qirt_en_MgmtIFRscDumpConfig) == 41, "resource dump request size");

/* Values of qirt_en_MgmtIFRscMenuConfig.op. */
typedef enum { QIRT_EN_MGMT_IF_RSCDUMP_MENU_HEADER = 1, QIRT_EN_MGMT_IF_RSCDUMP_MENU_ITEM = 2 } qirt_en_MgmtIFRscMenuOp;

/* The request record of RESOURCE_MENU. */
typedef struct {
    uint32_t op;        /* qirt_en_MgmtIFRscMenuOp */
    uint8_t longFormat; /* boolean: the full menu instead of the compact one */
    uint32_t param;     /* header: the number of items coming back; item: the item asked for */
} qirt_en_MgmtIFRscMenuConfig;
static_assert(sizeof(qirt_en_MgmtIFRscMenuConfig) == 9, "resource menu request size");

/* ---- Flows statistics, CR dump and address sanitizer --------------------- */

/* One counter pair of the flows statistics. */
typedef struct {
    uint32_t created;
    uint32_t destroyed;
} qirt_en_MgmtIFFlowsStatCnt;
static_assert(sizeof(qirt_en_MgmtIFFlowsStatCnt) == 8, "flows stat counter pair size");

/* The flow objects of one uplink, by kind. */
typedef struct {
    qirt_en_MgmtIFFlowsStatCnt applyedFlows;
    qirt_en_MgmtIFFlowsStatCnt encapDecap;
    qirt_en_MgmtIFFlowsStatCnt tag;
    qirt_en_MgmtIFFlowsStatCnt metadata;
    qirt_en_MgmtIFFlowsStatCnt ct;
    qirt_en_MgmtIFFlowsStatCnt ctBulk;
    qirt_en_MgmtIFFlowsStatCnt countersBulk;
} qirt_en_MgmtIFFlowsStatCounters;
static_assert(sizeof(qirt_en_MgmtIFFlowsStatCounters) == 56, "flows stat counters size");

/*
 * The CR dump request: the size query passes no arrays (dataBytes 0); the
 * dump passes two parallel arrays of dataBytes bytes each in the tool's
 * memory, which the driver fills with offsets and their 32-bit values.
 */
typedef struct {
    uint32_t totalSize;
    uint32_t writtenSize;
    uint32_t dataBytes;
    uint32_t *data;
    uint32_t *offsets;
} qirt_en_MgmtIFCrDumpOut;
static_assert(sizeof(qirt_en_MgmtIFCrDumpOut) == 28, "CR dump record size");

/* The answer of the address-sanitizer scan. */
typedef struct {
    uint8_t enabled;
    uint64_t validAllocations;
    uint64_t corruptedAllocations;
} qirt_en_MgmtIFAsnScanResult;
static_assert(sizeof(qirt_en_MgmtIFAsnScanResult) == 17, "ASN scan result size");

/* The heap whose address-sanitizer statistics go to the kernel log; 0 for all heaps. */
typedef struct {
    uint64_t heapID;
} qirt_en_MgmtIFAsnStatDump;
static_assert(sizeof(qirt_en_MgmtIFAsnStatDump) == 8, "ASN stat dump request size");

typedef struct {
    uint8_t enabled;
    uint32_t count;
    uint64_t bytes;
} qirt_en_MgmtIFAsnStatDumpResult;
static_assert(sizeof(qirt_en_MgmtIFAsnStatDumpResult) == 13, "ASN stat dump result size");

/* ---- Firmware tracer ----------------------------------------------------- */

/* The state of an uplink's firmware tracer (the wire field is 32 bits; any other value is unknown). */
typedef enum {
    QIRT_EN_MGMT_IF_FW_TRACER_UNKNOWN = 0,
    QIRT_EN_MGMT_IF_FW_TRACER_NOT_SUPPORTED = 1,
    QIRT_EN_MGMT_IF_FW_TRACER_ENABLED = 2,
    QIRT_EN_MGMT_IF_FW_TRACER_DISABLED = 3
} qirt_en_MgmtIFFwTracerStateValue;

/* In a set request `state` is the state asked for; in an answer, the tracer's state and its counters. */
typedef struct {
    uint32_t state; /* qirt_en_MgmtIFFwTracerStateValue */
    uint32_t printedLogs;
    uint32_t fwLostEvents;
    uint32_t fwBufOverrun;
    uint32_t parsedEvents;
    uint32_t errorEvents;
    uint32_t unknownEvents;
    uint32_t excluded;
} qirt_en_MgmtIFFwTracerState;
static_assert(sizeof(qirt_en_MgmtIFFwTracerState) == 32, "firmware tracer state size");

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

/* Indexes of the notification-point parameters: the position of each in its record. */
typedef enum {
    MGMT_CONG_PARAM_NP_MIN_TIME_BETWEEN_CNPS = 0,
    MGMT_CONG_PARAM_NP_CNP_DSCP = 1,
    MGMT_CONG_PARAM_NP_CNP_PRIO_MODE = 2,
    MGMT_CONG_PARAM_NP_CNP_802P_PRIO = 3,
    MGMT_CONG_PARAM_NP_LAST = 4
} qirt_en_MgmtIFEcnCongParamNp;

/* Indexes of the reaction-point parameters: the position of each in its record. */
typedef enum {
    MGMT_CONG_PARAM_RP_CLAMP_TGT_RATE = 0,
    MGMT_CONG_PARAM_RP_CLAMP_TGT_RATE_AFTER_TIME_INC = 1,
    MGMT_CONG_PARAM_RP_RPG_TIME_RESET = 2,
    MGMT_CONG_PARAM_RP_RPG_BYTE_RESET = 3,
    MGMT_CONG_PARAM_RP_RPG_THRESHOLD = 4,
    MGMT_CONG_PARAM_RP_RPG_MAX_RATE = 5,
    MGMT_CONG_PARAM_RP_RPG_AI_RATE = 6,
    MGMT_CONG_PARAM_RP_RPG_HAI_RATE = 7,
    MGMT_CONG_PARAM_RP_RPG_GD = 8,
    MGMT_CONG_PARAM_RP_RPG_MIN_DEC_FAC = 9,
    MGMT_CONG_PARAM_RP_RPG_MIN_RATE = 10,
    MGMT_CONG_PARAM_RP_RATE_TO_SET_ON_FIRST_CNP = 11,
    MGMT_CONG_PARAM_RP_DCE_TCP_G = 12,
    MGMT_CONG_PARAM_RP_DCE_TCP_RTT = 13,
    MGMT_CONG_PARAM_RP_RATE_REDUCE_MONITOR_PERIOD = 14,
    MGMT_CONG_PARAM_RP_INITIAL_ALPHA_VALUE = 15,
    MGMT_CONG_PARAM_RP_LAST = 16
} qirt_en_MgmtIFEcnCongParamRp;

/*
 * Bits of ctrlBm: which parameter fields of a set request carry a value.
 * The driver reads them as they stand; they do not follow the field order.
 */
typedef enum : uint32_t {
    minTimeBetweenCnps_bm = 0x4,
    cnpDscp_bm = 0x8,
    cnpPrioMode_bm = 0x10,
    cnp802PPrio_bm = 0x80000000u
} qirt_en_MgmtIFEcnCongParamsNpBm;

typedef enum : uint32_t {
    clampTgtRate_bm = 0x2,
    clampTgtRateAfterTimeInc_bm = 0x4,
    rpgTimeReset_bm = 0x8,
    rpgByteReset_bm = 0x10,
    rpgThreshold_bm = 0x20,
    rpgMaxRate_bm = 0x40,
    rpgAiRate_bm = 0x80,
    rpgHaiRate_bm = 0x100,
    rpgGd_bm = 0x10000,
    rpgMinDecFac_bm = 0x200,
    rpgMinRate_bm = 0x400,
    rateToSetOnFirstCnp_bm = 0x800,
    dceTcpG_bm = 0x1000,
    dceTcpRtt_bm = 0x2000,
    rateReduceMonitorPeriod_bm = 0x4000,
    initialAlphaValue_bm = 0x8000
} qirt_en_MgmtIFEcnCongParamsRpBm;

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

/* Record of QIRT_EN_MGMTIF_CB_SET_NV_CONFIG, in and out. */
typedef struct {
    qirt_en_MgmtIFPciAddr sbdf;
    uint32_t nvConfigProfile;   /* en_mgmt_ConfigProfile */
    uint32_t status;            /* the driver's verdict: 0 = applied */
    uint8_t reapplyAfterReboot; /* set by the driver: apply again after a reboot to configure all PCI functions */
} qirt_en_MgmtIFNvConfig;
static_assert(sizeof(qirt_en_MgmtIFNvConfig) == 14, "NV-config record size");

#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(qirt_en_MgmtIFParam) == 36, "Param record size");
static_assert(sizeof(qirt_en_MgmtIFPciAddr) == 5, "PCI address record size");
static_assert(sizeof(qirt_en_MgmtIFUplinkNames) == 69, "uplink names record size");
static_assert(sizeof(qirt_en_MgmtIFUplinksNamesList) == 1029, "uplink list record size");
static_assert(sizeof(qirt_en_MgmtIFStringBuffer) == 16, "string buffer record size");
#endif

#endif /* QIRT_EN_MGMT_INTERFACE_H */
