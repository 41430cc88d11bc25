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

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "qirt_en_mgmtInterface.h"
#include "vmkmgmt_user.h"

namespace sim {

/*
 * Scenario and state values. Declared only: a file that reads or builds one includes
 * <nlohmann/json.hpp>, which takes most of the library's compile time.
 */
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
    F_ARRAY,      /* `size` elements of `elemSize` bytes, each described by `sub` (a list of objects) */
    F_U32_ARRAY,  /* `size` unsigned 32-bit values (a list of numbers) */
    F_U64_ARRAY,  /* `size` unsigned 64-bit values (a list of numbers) */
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

/* The bytes of one number of a field: the field's own, or an element's for a list of numbers; 0 for the others. */
inline uint32_t fieldWidth(FieldType type)
{
    switch (type) {
    case F_U8:
        return 1;
    case F_U16:
        return 2;
    case F_U32:
    case F_I32:
    case F_U32_ARRAY:
        return 4;
    case F_U64:
    case F_U64_ARRAY:
        return 8;
    case F_CHARS:
    case F_BYTES:
    case F_ARRAY:
    case F_CHARS_ARRAY:
        break;
    }
    return 0;
}

/* The bytes a field covers in its record. */
inline uint64_t fieldSpan(const FieldDesc &f)
{
    switch (f.type) {
    case F_CHARS:
    case F_BYTES:
        return f.size;
    case F_ARRAY:
    case F_CHARS_ARRAY:
        return static_cast<uint64_t>(f.size) * f.elemSize;
    case F_U32_ARRAY:
    case F_U64_ARRAY:
        return static_cast<uint64_t>(f.size) * fieldWidth(f.type);
    case F_U8:
    case F_U16:
    case F_U32:
    case F_I32:
    case F_U64:
        break;
    }
    return fieldWidth(f.type);
}

/*
 * Rows of a field table, named and placed as the member m of the record R:
 * SIM_FIELD a number, SIM_CHARS a character or byte array, SIM_WORDS an array
 * of 32- or 64-bit numbers, SIM_ARRAY an array of elements (records described
 * by sub, or character arrays).
 */
// clang-format off
#define SIM_FIELD(R, m, type) {#m, offsetof(R, m), type, 0, 0, nullptr}
#define SIM_CHARS(R, m, type) {#m, offsetof(R, m), type, sizeof(R::m), 0, nullptr}
#define SIM_WORDS(R, m, type) {#m, offsetof(R, m), type, sizeof(R::m) / ((type) == F_U64_ARRAY ? 8 : 4), 0, nullptr}
#define SIM_ARRAY(R, m, type, sub) {#m, offsetof(R, m), type, sizeof(R::m) / sizeof(R::m[0]), sizeof(R::m[0]), sub}
// clang-format on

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

/* A record the driver keeps for each listed uplink, made by make() when the uplink is first asked about. */
template <typename Record> class PerUplink {
  public:
    explicit PerUplink(void (*make)(const Uplink &u, Record &record)) : make_(make) {}

    Record &of(const Uplink &u)
    {
        if (records_.size() < uplinks().size()) {
            records_.resize(uplinks().size());
            made_.resize(uplinks().size(), false);
        }
        if (!made_[u.index]) {
            made_[u.index] = true;
            make_(u, records_[u.index]);
        }
        return records_[u.index];
    }

  private:
    void (*make_)(const Uplink &u, Record &record);
    std::vector<Record> records_;
    std::vector<bool> made_;
};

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

/* Whether the scenario's answer for this call has the key; whether it has a "text" or "textHex". */
bool answerHas(const Call &call, const char *key);
bool answerHasText(const Call &call);

/* A number from the scenario's answer (a negative one as its two's complement), else dflt; not a number: an error. */
int64_t answerInt(const Call &call, const char *key, int64_t dflt);

/* A number of 0 or more from the scenario's answer, else dflt; another value is a scenario error. */
uint64_t answerSize(const Call &call, const char *key, uint64_t dflt);

/*
 * The answer's "textRepeat", 0 to 2^32 (else 1; another value is a scenario error), and the size of a
 * text that many times over (saturating). A repeated text is never built: copyRepeated() copies the
 * len bytes from offset of the text repeated without end.
 */
uint64_t answerTextRepeat(const Call &call);
uint64_t repeatedSize(const std::string &text, uint64_t times);
void copyRepeated(const std::string &text, uint64_t offset, void *out, size_t len);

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

/* A key of an uplink's object in the scenario is wrong: the message names the file and the uplink; exit 2. */
[[noreturn]] void uplinkError(const Uplink &u, const std::string &problem);

/* Applies the uplink object's key, record fields by name ({"state": 1}), to a record; a bad one is uplinkError. */
void applyUplinkFields(const Uplink &u, const char *key, const FieldTable &table, void *record, uint32_t size);

/* A count from the scenario's object of the call's uplink, else dflt; one that is not from 0 to max is keyError. */
uint64_t uplinkCount(const Call &call, const char *key, uint64_t dflt, uint64_t max);

/* Whether the uplink's object in the scenario has the key; its value as text ("" when it is not a string). */
bool uplinkText(const Uplink &u, const char *key, std::string &text);

/* The answer's key as a list of numbers of 0 or more; false when it is something else. */
bool answerSizeList(const Call &call, const char *key, std::vector<uint64_t> &values);

/*
 * Handlers, one per callback id, each in the file of its feature; the files are named after the
 * tool's (sim_uplink_info.cpp answers qirtcli_en_mgmt_uplink_info.cpp, sim_flows_stat.cpp
 * qirtcli_flows_stat.cpp).
 */
VMK_ReturnStatus drvNotImplemented(Call &call); /* sim_channel.cpp: the callbacks the driver registers only */
/* sim_uplink_list.cpp */
VMK_ReturnStatus drvGetUplinksList(Call &call);
VMK_ReturnStatus drvGetUplinkByPciAddr(Call &call);
/* sim_uplink_info.cpp */
VMK_ReturnStatus drvGetDrvInfo(Call &call);
VMK_ReturnStatus drvGetPermanentMacAddr(Call &call);
VMK_ReturnStatus drvGetUplinkStatus(Call &call);
VMK_ReturnStatus drvGetLinkStatus(Call &call);
VMK_ReturnStatus drvGetWol(Call &call);
VMK_ReturnStatus drvGetPciAddr(Call &call);
/* sim_stats.cpp */
VMK_ReturnStatus drvGetCoalesce(Call &call);
VMK_ReturnStatus drvGetStatCount(Call &call);
VMK_ReturnStatus drvGetStatStrings(Call &call);
VMK_ReturnStatus drvGetStatCounters(Call &call);
VMK_ReturnStatus drvGetRxQueuesStats(Call &call);
/* sim_reports.cpp */
VMK_ReturnStatus drvGetRssEngine(Call &call);
VMK_ReturnStatus drvGetDvxInfo(Call &call);
VMK_ReturnStatus drvGetVportInfo(Call &call);
VMK_ReturnStatus drvGetConnTrack(Call &call);
VMK_ReturnStatus drvGetUplinkProps(Call &call);
VMK_ReturnStatus drvGetTimeoutConfig(Call &call);
/* sim_sniffer_steering.cpp */
VMK_ReturnStatus drvSnifferEnable(Call &call);
VMK_ReturnStatus drvSnifferQuery(Call &call);
VMK_ReturnStatus drvSnifferDisable(Call &call);
VMK_ReturnStatus drvSteeringDump(Call &call);
VMK_ReturnStatus drvFwPagesStatDump(Call &call);
/* sim_rscdump.cpp */
VMK_ReturnStatus drvResourceDump(Call &call);
VMK_ReturnStatus drvResourceMenu(Call &call);
/* sim_flows_stat.cpp */
VMK_ReturnStatus drvFlowsStatGet(Call &call);
VMK_ReturnStatus drvFlowsStatClean(Call &call);
/* sim_fw_tracer.cpp */
VMK_ReturnStatus drvGetFwTracerState(Call &call);
VMK_ReturnStatus drvSetFwTracerState(Call &call);
/* sim_asn.cpp */
VMK_ReturnStatus drvAsnScan(Call &call);
VMK_ReturnStatus drvAsnStatDump(Call &call);
/* sim_cr_dump.cpp */
VMK_ReturnStatus drvCrDump(Call &call);
/* sim_ecn.cpp */
VMK_ReturnStatus drvEcnCmd(Call &call);
/* sim_nvconfig.cpp */
VMK_ReturnStatus drvSetNvConfig(Call &call);

/* Field tables of the records a scenario may set by name, each defined in the file of its feature. */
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

/*
 * The scenario keys a callback's handler reads besides those of the channel (result, status, fields,
 * uplinks, sequence): in its answer, and in the scenario's object of an uplink. Lists end in nullptr.
 * A key that no list has is refused when the scenario is read.
 */
struct ScenarioKeys {
    const char *const *answer;
    const char *const *uplink;
};

extern const ScenarioKeys snifferKeys;
extern const ScenarioKeys steeringDumpKeys;
extern const ScenarioKeys rscDumpKeys;
extern const ScenarioKeys rscMenuKeys;
extern const ScenarioKeys rxQueuesStatsKeys;
extern const ScenarioKeys rssEngineKeys;
extern const ScenarioKeys dvxInfoKeys; /* GET_DVX_INFO and GET_VPORT_INFO */
extern const ScenarioKeys connTrackKeys;
extern const ScenarioKeys uplinkPropsKeys;
extern const ScenarioKeys timeoutConfigKeys;
extern const ScenarioKeys flowsStatKeys;
extern const ScenarioKeys fwTracerKeys;
extern const ScenarioKeys crDumpKeys;
extern const ScenarioKeys nvConfigKeys;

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
    const ScenarioKeys *keys;                               /* the handler's own scenario keys, or nullptr */
    Handler handler;
};

const DriverCallback *driverCallbacks(size_t *count);
const DriverCallback *findDriverCallback(uint64_t id);

} // namespace sim

#endif /* SIM_DRIVER_H */
