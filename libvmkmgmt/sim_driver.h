/*
 * sim_driver.h: the simulated Brivanta driver behind our libvmkmgmt.
 *
 * The channel (sim_channel.cpp) checks every invocation against the
 * driver's own API signature, copies the parameters by direction and size
 * into the driver's copies, resolves what the scenario says about the call,
 * runs the callback's handler, applies the scenario's field overrides and
 * status, and copies OUT and INOUT parameters back.
 *
 * A handler computes the driver's own answer into the driver's copies of
 * the parameters (Call::parm). Text for string buffers is written straight
 * into the tool's memory with writeToolBuffer(), never past bufferSize.
 */
#ifndef SIM_DRIVER_H
#define SIM_DRIVER_H

#include <stddef.h>
#include <stdint.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "qirt_en_mgmtInterface.h"
#include "vmkmgmt_user.h"

namespace sim {

using json = nlohmann::json;

/* ---- Field tables: scenario values by record field name ------------------ */

enum FieldType {
    F_U8,
    F_U16,
    F_U32,
    F_U64,
    F_I32,
    F_CHARS,      /* fixed-size character array: a string (no NUL added when it fills the array) or byte list */
    F_BYTES,      /* fixed-size byte array: a hex string or a byte list */
    F_ARRAY,      /* `count` elements of `elemSize` bytes, each described by `sub` (a list of objects) */
    F_U32_ARRAY,  /* `count` unsigned 32-bit values (a list of numbers) */
    F_U64_ARRAY,  /* `count` unsigned 64-bit values (a list of numbers) */
    F_CHARS_ARRAY /* `size` character arrays of `elemSize` bytes each (a list of strings) */
};

struct FieldDesc;

struct FieldTable {
    const FieldDesc *fields;
    size_t count;
};

struct FieldDesc {
    const char *name;
    uint32_t offset;
    FieldType type;
    uint32_t size;     /* bytes for F_CHARS and F_BYTES; element count for arrays */
    uint32_t elemSize; /* F_ARRAY: bytes per element */
    const FieldTable *sub;
};

template <size_t N> constexpr FieldTable fieldTable(const FieldDesc (&f)[N])
{
    return FieldTable{f, N};
}

/* Applies {"field": value, ...} to a record; returns false with a message on an unknown field or bad value. */
bool applyFields(const FieldTable &table, uint8_t *record, uint32_t recordSize, const json &values, std::string &error);

/* ---- The model of the driver --------------------------------------------- */

struct Uplink {
    std::string name;
    qirt_en_MgmtIFPciAddr pci;
    unsigned index;    /* position in the driver's list */
    const json *extra; /* the scenario's object for this uplink, or nullptr */
};

/* The uplinks of the driver: the scenario's "uplinks", or the embedded default. */
const std::vector<Uplink> &uplinks();
const Uplink *findUplink(const std::string &name);

/* The scenario document (an empty object for the embedded default). */
const json &scenario();

/*
 * The port behind an uplink, as every answer about it tells it
 * (sim_uplink_info.cpp): its permanent MAC address, the adapter's first
 * address plus the uplink's place in the list; whether it has a link (every
 * second port has no cable); and its link speed in Mb/s, the fastest mode
 * that both the port and its link partner advertise, 0 without a link.
 */
void portMac(const Uplink &u, uint8_t mac[QIRT_EN_MGMTIF_MAC_LEN]);
std::string portMacText(const Uplink &u);
bool portLinkUp(const Uplink &u);
uint32_t portLinkSpeed(const Uplink &u);

/* ---- One invocation ------------------------------------------------------ */

struct Call {
    uint64_t id;
    const char *name; /* the callback id name without QIRT_EN_MGMTIF_CB_ */
    uint32_t numParms;
    uint8_t *parm[VMK_MGMT_MAX_CALLBACK_PARAMS]; /* the driver's copies */
    uint32_t size[VMK_MGMT_MAX_CALLBACK_PARAMS];
    /*
     * How much of each OUT copy the answer may have written, from its start; the rest still holds the
     * zeros the copy came with. The whole record unless a handler says less, so that the return copy
     * writes zeros there instead of reading them: an OUT copy is fresh memory, and reading untouched
     * pages costs a fault each (the statistics names alone are 64 pages).
     */
    uint32_t outWritten[VMK_MGMT_MAX_CALLBACK_PARAMS];
    std::string uplinkName; /* from the Param record, when the callback carries one */
    const Uplink *uplink;   /* the listed uplink of that name, or nullptr */
    const json *answer;     /* the scenario's answer for this call, or nullptr */
    unsigned seq;           /* how many calls of this id for this uplink came before */
};

typedef VMK_ReturnStatus (*Handler)(Call &call);

/* The scenario's "text" (or "textHex") for this call, else dflt. */
std::string answerText(const Call &call, const std::string &dflt);

/* A number from the scenario's answer, else dflt. */
int64_t answerInt(const Call &call, const char *key, int64_t dflt);

/* Writes up to bufferSize bytes of data into the tool's block and sets written; returns the bytes written. */
uint32_t writeToolBuffer(qirt_en_MgmtIFStringBuffer *sb, const void *data, size_t len);

/* The Param record of a call (the driver's copy), or nullptr. */
qirt_en_MgmtIFParam *paramOf(Call &call);

/* The listed uplink a per-uplink request is about: sets the Param status to VMK_OK, or to VMK_NOT_FOUND and nullptr. */
const Uplink *servedUplink(Call &call);

/* printf into a std::string (at most 511 characters). */
std::string fmt(const char *format, ...) __attribute__((format(printf, 1, 2)));

/* A scenario key of this call's answer is wrong: the message names the file and the callback; exit status 2. */
[[noreturn]] void keyError(const Call &call, const std::string &problem);

/* Handlers, one per callback id (sim_handlers_*.cpp). */
VMK_ReturnStatus drvNotImplemented(Call &call);
VMK_ReturnStatus drvGetUplinksList(Call &call);
VMK_ReturnStatus drvGetUplinkByPciAddr(Call &call);
VMK_ReturnStatus drvGetDrvInfo(Call &call);
VMK_ReturnStatus drvGetPermanentMacAddr(Call &call);
VMK_ReturnStatus drvGetUplinkStatus(Call &call);
VMK_ReturnStatus drvGetLinkStatus(Call &call);
VMK_ReturnStatus drvGetWol(Call &call);
VMK_ReturnStatus drvGetPciAddr(Call &call);
VMK_ReturnStatus drvGetCoalesce(Call &call);
VMK_ReturnStatus drvGetStatCount(Call &call);
VMK_ReturnStatus drvGetStatStrings(Call &call);
VMK_ReturnStatus drvGetStatCounters(Call &call);
VMK_ReturnStatus drvGetRxQueuesStats(Call &call);
VMK_ReturnStatus drvSnifferEnable(Call &call);
VMK_ReturnStatus drvSnifferQuery(Call &call);
VMK_ReturnStatus drvSnifferDisable(Call &call);
VMK_ReturnStatus drvSteeringDump(Call &call);
VMK_ReturnStatus drvFwPagesStatDump(Call &call);
VMK_ReturnStatus drvResourceDump(Call &call);
VMK_ReturnStatus drvResourceMenu(Call &call);
VMK_ReturnStatus drvEcnCmd(Call &call);
VMK_ReturnStatus drvFlowsStatGet(Call &call);
VMK_ReturnStatus drvFlowsStatClean(Call &call);
VMK_ReturnStatus drvAsnScan(Call &call);
VMK_ReturnStatus drvAsnStatDump(Call &call);
VMK_ReturnStatus drvCrDump(Call &call);
VMK_ReturnStatus drvGetRssEngine(Call &call);
VMK_ReturnStatus drvGetDvxInfo(Call &call);
VMK_ReturnStatus drvGetVportInfo(Call &call);
VMK_ReturnStatus drvGetConnTrack(Call &call);
VMK_ReturnStatus drvGetUplinkProps(Call &call);
VMK_ReturnStatus drvGetTimeoutConfig(Call &call);
VMK_ReturnStatus drvGetFwTracerState(Call &call);
VMK_ReturnStatus drvSetFwTracerState(Call &call);
VMK_ReturnStatus drvSetNvConfig(Call &call);

/* Field tables of the records a scenario may set by name (empty until the feature's handlers define them). */
extern const FieldTable paramFields;        /* qirt_en_MgmtIFParam */
extern const FieldTable stringBufferFields; /* qirt_en_MgmtIFStringBuffer */
extern const FieldTable uplinksListFields;  /* qirt_en_MgmtIFUplinksNamesList */
extern const FieldTable pciAddrFields;      /* qirt_en_MgmtIFPciAddr */
extern const FieldTable uplinkNamesFields;  /* qirt_en_MgmtIFUplinkNames */
extern const FieldTable drvInfoFields;
extern const FieldTable permAddrFields;
extern const FieldTable uplinkStatusFields;
extern const FieldTable linkStatusFields;
extern const FieldTable wolFields;
extern const FieldTable coalesceFields;
extern const FieldTable statCountFields;
extern const FieldTable statStringsFields;
extern const FieldTable statCountersFields;
extern const FieldTable ecnParamsFields;
extern const FieldTable steeringMoreFields; /* the 1-byte more flag of the steering dump */
extern const FieldTable flowsStatFields;
extern const FieldTable asnScanFields;
extern const FieldTable asnStatDumpResultFields;
extern const FieldTable crDumpOutFields;
extern const FieldTable fwTracerStateFields;
extern const FieldTable rscDumpConfigFields;
extern const FieldTable rscMenuConfigFields;
extern const FieldTable nvConfigFields;

/* ---- The driver's registration of one callback --------------------------- */

struct DriverCallback {
    uint64_t id;
    const char *name;
    uint8_t numParms;
    uint32_t parmSizes[VMK_MGMT_MAX_CALLBACK_PARAMS];
    vmk_MgmtParmType parmTypes[VMK_MGMT_MAX_CALLBACK_PARAMS];
    int paramIndex;  /* which parameter is the Param record (-1: none) */
    int statusParam; /* where the scenario's "status" goes: parameter index, -1 for none */
    uint32_t statusOffset;
    const FieldTable *fields[VMK_MGMT_MAX_CALLBACK_PARAMS]; /* for the scenario's "fields" */
    Handler handler;
};

const DriverCallback *driverCallbacks(size_t *count);
const DriverCallback *findDriverCallback(uint64_t id);

} // namespace sim

#endif /* SIM_DRIVER_H */
