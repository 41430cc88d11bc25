/*
 * qirtcli_ecn.cpp: the ECN congestion-control sub-command (-E): its option
 * parser, its usage text, and the execution of the one ECN operation of a
 * run with the report of the driver's answer.
 *
 * The ECN parse continues on the main parser's long-option scanner: the
 * same position (optind) and the same option argument (optarg). Every word
 * after -E belongs to it, and once -s is met every remaining word belongs to
 * the parameter scan of the chosen protocol. A "--" ends both scans, and the
 * words after it are no option of any scan (nextOption).
 */
#include <getopt.h>
#include <inttypes.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "qirtcli_common.h"
#include "qirtcli_ecn.h"
#include "qirtcli_scanner_tables.h"
#include "qirtcli_uplink_name.h"

static_assert(offsetof(qirt_en_MgmtIFEcnParams, protocol) == 0, "ECN request layout");
static_assert(offsetof(qirt_en_MgmtIFEcnParams, operation) == 1, "ECN request layout");
static_assert(offsetof(qirt_en_MgmtIFEcnParams, u) == 2, "ECN request layout");
static_assert(offsetof(qirt_en_MgmtIFEcnParams, ctrlBm) == 66, "ECN request layout");
static_assert(offsetof(qirt_en_MgmtIFEcnStats, cnpPktsSent) == 0, "ECN statistics layout");
static_assert(offsetof(qirt_en_MgmtIFEcnStats, cnpIgnored) == 8, "ECN statistics layout");
static_assert(offsetof(qirt_en_MgmtIFEcnStats, cnpHandled) == 16, "ECN statistics layout");
static_assert(offsetof(qirt_en_MgmtIFEcnStats, ecnMarkedRocePackets) == 24, "ECN statistics layout");

namespace {

/* ---- Parameter records ----------------------------------------------------- */

/* The union's bytes of an ECN record; every parameter field lies inside it. */
uint8_t *ecnUnionBytes(qirt_en_MgmtIFEcnParams *ecn)
{
    return reinterpret_cast<uint8_t *>(ecn) + offsetof(qirt_en_MgmtIFEcnParams, u);
}

const uint8_t *ecnUnionBytes(const qirt_en_MgmtIFEcnParams *ecn)
{
    return reinterpret_cast<const uint8_t *>(ecn) + offsetof(qirt_en_MgmtIFEcnParams, u);
}

void storeParam(qirt_en_MgmtIFEcnParams *ecn, uint32_t offset, uint32_t value)
{
    memcpy(ecnUnionBytes(ecn) + offset, &value, sizeof(value));
}

uint32_t loadParam(const qirt_en_MgmtIFEcnParams *ecn, uint32_t offset)
{
    return packed_u32_at(ecnUnionBytes(ecn), offset);
}

/* ---- The parameters of a set request ---------------------------------------- */

/* Marks a parameter that the range test does not look at. */
constexpr int kNoRange = -1;

/*
 * One parameter of a set request, with a required argument in its protocol's
 * parameter scan. A protocol's rows are in the order of the fields of its
 * parameter record, so that a row's position is its parameter index.
 */
struct EcnParamRow {
    int letter;
    int maxValue; /* inclusive upper bound of the range test (lower bound 0), or kNoRange */
    const char *longName;
    const char *name; /* the printed name: the field's own name */
    uint32_t offset;  /* of its field in the protocol's parameter record */
    uint32_t bit;     /* in ctrlBm: the field's name with the ending _bm */
    const char *help; /* the usage after "- ", up to where the next parameter's line starts */
};

/* A field's printed name, offset and ctrlBm bit, all from its one name. */
// NOLINTBEGIN(bugprone-macro-parentheses): the argument is a member name, which cannot be parenthesized
#define ECN_NP_FIELD(field) #field, offsetof(qirt_en_MgmtIFEcnCongParamsNp, field), field##_bm
#define ECN_RP_FIELD(field) #field, offsetof(qirt_en_MgmtIFEcnCongParamsRp, field), field##_bm
// NOLINTEND(bugprone-macro-parentheses)

/* Where a continued usage line of a parameter starts. */
#define ECN_USAGE_MORE "\t\t\t\t\t\t\t\t   "

constexpr EcnParamRow kNpParams[] = {
    {'t', kNoRange, "min-time-cnp", ECN_NP_FIELD(minTimeBetweenCnps),
     "minimum time between sending cnps from the port in microseconds.\n"},
    {'d', kNoRange, "cnp-dscp", ECN_NP_FIELD(cnpDscp),
     "the DiffServ Code Point of the generated CNP for this port (0 - 63).\n"},
    {'m', kNoRange, "cnp-prio-mode", ECN_NP_FIELD(cnpPrioMode),
     "0: use cnp_802p_prio\n"
     "\t\t\t\t                            1: copy prio from received packet\n"},
    {'p', kNoRange, "cnp-802-p-prio", ECN_NP_FIELD(cnp802PPrio),
     "the 802.1p priority value of the generated CNP for this port (0 - 7).\n"},
};

constexpr EcnParamRow kRpParams[] = {
    {'r', 1, "clamp-tgt-rate", ECN_RP_FIELD(clampTgtRate),
     "if set, whenever a CNP is processed, the target rate is updated to be the current rate (0 - 1).\n"},
    {'a', 1, "clamp-tgt-rate-after", ECN_RP_FIELD(clampTgtRateAfterTimeInc),
     "when receiving an CNP, the target rate should be updated if the transmission rate was increased due to the "
     "timer,\n" ECN_USAGE_MORE "and not only due to the byte counter (0 - 1).\n"},
    {'T', kNoRange, "rpg-time-reset", ECN_RP_FIELD(rpgTimeReset),
     "time in u-seconds between rate increases if no CNPs are received.\n"},
    {'B', kNoRange, "rpg-byte-reset", ECN_RP_FIELD(rpgByteReset),
     "transmitted data in bytes between rate increases if no CNPs received.\n"},
    {'t', kNoRange, "rpg-threshold", ECN_RP_FIELD(rpgThreshold),
     "number of times rpByteStage or rpTimeStage can count before the RP rate control state machine advances "
     "states.\n"},
    {'R', kNoRange, "rpg-max-rate", ECN_RP_FIELD(rpgMaxRate),
     "maximum rate, in Mbits per second, at which an RP can transmit.\n" ECN_USAGE_MORE
     "Once this limit is reached, the RP rate limited is released and the flow is not rate limited any more.\n"},
    {'A', kNoRange, "rpg-ai-rate", ECN_RP_FIELD(rpgAiRate),
     "rate, in Mbits per second, used to increase rpTarget-Rate in the RPR_ACTIVE_INCREASE.\n"},
    {'H', kNoRange, "rpg-hai-rate", ECN_RP_FIELD(rpgHaiRate),
     "rate, in Mbits per second, used to increase rpTarget-Rate in the RPR_HYPER_INCREASE state.\n"},
    {'g', kNoRange, "rpg-gd", ECN_RP_FIELD(rpgGd),
     "if an CNP is received, the flow rate is reduced at the beginning of the next rate_reduce_monitor_period "
     "interval\n" ECN_USAGE_MORE "to (1-Alpha/Gd)*CurrentRate.\n" ECN_USAGE_MORE
     "rpgGd is given as log2(Gd), where Gd may only be powers of 2.\n"},
    {'f', 100, "rpg-min-dec-fac", ECN_RP_FIELD(rpgMinDecFac),
     "the minimum factor by which the current transmit rate can be changed when processing a CNP. Value is given "
     "as" ECN_USAGE_MORE "a percentage (1-100).\n"},
    {'m', kNoRange, "rpg-min-rate", ECN_RP_FIELD(rpgMinRate),
     "minimum value, in Mbits per second, for rate to limit\n"},
    {'c', kNoRange, "rate-first-cnp", ECN_RP_FIELD(rateToSetOnFirstCnp),
     "the rate that is set for the flow when a rate limiter is allocated to it upon first CNP received, in Mbps.\n"},
    /* Its text ends without a newline, so the line of -D follows on its last line. */
    {'d', 1024, "dce-tcp-g", ECN_RP_FIELD(dceTcpG),
     "used to update the congestion estimator (alpha) once every dce_tcp_rtt microseconds, according to the "
     "equation:\n" ECN_USAGE_MORE "Alpha = (cnp_received * dceTcpG) + (1 - dceTcpG) * alpha\n" ECN_USAGE_MORE
     "dceTcpG is divided by 2^10\n" ECN_USAGE_MORE
     "cnp_received is set to one if a CNP was received for this flow during period since the previous update and "
     "the\n" ECN_USAGE_MORE "current update.\n"
     "As the value is divided by 2^10 valid values\n"
     "are in the range of 0 - 1024"},
    {'D', kNoRange, "dce-tcp-rtt", ECN_RP_FIELD(dceTcpRtt),
     "time between updates of the alpha value in microseconds.\n"},
    {'p', kNoRange, "rate-reduce-period", ECN_RP_FIELD(rateReduceMonitorPeriod),
     "The minimum time between 2 consecutive rate reductions for a single flow.\n" ECN_USAGE_MORE
     "Rate reduction will occur only if a CNP is received during the relevant time interval.\n"},
    {'i', kNoRange, "init-alpha", ECN_RP_FIELD(initialAlphaValue),
     "The initial value of alpha to use when receiving the first CNP for a flow. Expressed in a fixed point "
     "fraction\n" ECN_USAGE_MORE "of 2^10.\n"},
};

#undef ECN_NP_FIELD
#undef ECN_RP_FIELD
#undef ECN_USAGE_MORE

/* Row i holds the field at offset 4 i, and no letter or bit comes twice. */
template <size_t N> constexpr bool rowsAreSound(const EcnParamRow (&rows)[N])
{
    for (size_t i = 0; i < N; i++) {
        if (rows[i].offset != i * sizeof(uint32_t)) {
            return false;
        }
        for (size_t j = 0; j < i; j++) {
            if (rows[j].letter == rows[i].letter || (rows[j].bit & rows[i].bit) != 0) {
                return false;
            }
        }
    }
    return true;
}

static_assert(sizeof(kNpParams) / sizeof(kNpParams[0]) == MGMT_CONG_PARAM_NP_LAST, "one row per NP parameter");
static_assert(sizeof(kRpParams) / sizeof(kRpParams[0]) == MGMT_CONG_PARAM_RP_LAST, "one row per RP parameter");
static_assert(sizeof(kNpParams) / sizeof(kNpParams[0]) * sizeof(uint32_t) == sizeof(qirt_en_MgmtIFEcnCongParamsNp),
              "every NP field has its row");
static_assert(sizeof(kRpParams) / sizeof(kRpParams[0]) * sizeof(uint32_t) == sizeof(qirt_en_MgmtIFEcnCongParamsRp),
              "every RP field has its row");
static_assert(rowsAreSound(kNpParams), "NP rows in field order, letters and bits once");
static_assert(rowsAreSound(kRpParams), "RP rows in field order, letters and bits once");

/* Every parameter takes its value as an argument, by its letter or its long name. */
constexpr struct option longOptionOf(const EcnParamRow &row)
{
    return {row.longName, required_argument, nullptr, row.letter};
}

constexpr bool hasShortForm(const EcnParamRow &)
{
    return true;
}

constexpr auto kNpScanner = buildScannerTables(kNpParams);
constexpr auto kRpScanner = buildScannerTables(kRpParams);

/* A congestion protocol: its name, and the parameter scan of its set requests. */
struct EcnProtocol {
    uint8_t protocol;
    const char *name;     /* as -p selects it (a value that starts with it) and the reports print it */
    const char *scanName; /* the parameter scan's name in its messages */
    const EcnParamRow *params;
    size_t numParams;
    const char *shortOptions;
    const struct option *longOptions;
    int usageColumn; /* the width of the long names' column in the usage */
};

/* In the order of the usage. */
const EcnProtocol kEcnProtocols[] = {
    {MGMT_ECN_PROTOCOL_R_ROCE_NP, "R_ROCE_NP", "mgmt_ecn_ParseNpParams", kNpParams,
     sizeof(kNpParams) / sizeof(kNpParams[0]), kNpScanner.shortOptions, kNpScanner.longOptions, 15},
    {MGMT_ECN_PROTOCOL_R_ROCE_RP, "R_ROCE_RP", "mgmt_ecn_ParseRpParams", kRpParams,
     sizeof(kRpParams) / sizeof(kRpParams[0]), kRpScanner.shortOptions, kRpScanner.longOptions, 22},
};

const EcnProtocol *findProtocol(uint8_t protocol)
{
    for (const EcnProtocol &p : kEcnProtocols) {
        if (p.protocol == protocol) {
            return &p;
        }
    }
    return nullptr;
}

/* ---- Usage ----------------------------------------------------------------- */

#define ECN_USAGE_INDENT "\t\t\t\t     "

/*
 * One entry a line, up to the line of -s; the parameter lists of the
 * protocols follow it, made from their rows.
 */
const char *const mgmt_ecn_UsageEntries[] = {
    "ECN Options:",
    "  -h , --help                        Print the help message and exit",
    "  -n , --uplink-name                 Uplink name (Mandatory)",
    "  -p , --protocol                    ECN congestion protocol (Mandatory)    R_ROCE_NP / R_ROCE_RP",
    "  -e , --enable                      Enable ECN congestion protocol",
    "  -d , --disable                     Disable ECN congestion protocol",
    "  -q , --query                       Query ECN congestion protocol status",
    "  -S , --stats-get                   Get ECN statistics",
    "  -C , --stats-clr                   Clear ECN statistics",
    "  -g , --get                         Get parameters of ECN congestion protocol",
    "  -s , --set                         Set parameters of ECN congestion protocol",
};

void printParamUsage(const EcnProtocol &protocol)
{
    out_puts(ECN_USAGE_INDENT "-------------------------------------------------------------");
    out_printf(ECN_USAGE_INDENT "%s parameters:\n", protocol.name);
    for (size_t i = 0; i < protocol.numParams; i++) {
        const EcnParamRow &row = protocol.params[i];
        out_printf(ECN_USAGE_INDENT "-%c, --%-*s- ", row.letter, protocol.usageColumn, row.longName);
        out_text(row.help, strlen(row.help));
    }
}

#undef ECN_USAGE_INDENT

/* ---- Parameter scans of -s ------------------------------------------------- */

/*
 * A parameter value: a signed decimal number after optional white space and
 * an optional sign, up to the first character that is not a digit; the rest
 * is ignored and a text without digits gives 0. The low 32 bits are kept.
 */
uint32_t mgmt_ecn_ParamValue(const char *text)
{
    const long value = strtol(text, nullptr, 10);
    return static_cast<uint32_t>(static_cast<unsigned long>(value) & 0xffffffffUL);
}

int mgmt_ecn_checkParamRange(int min, int max, int value)
{
    return (value >= min && value <= max) ? 0 : 1;
}

const EcnParamRow *findParam(const EcnProtocol &protocol, int letter)
{
    for (size_t i = 0; i < protocol.numParams; i++) {
        if (protocol.params[i].letter == letter) {
            return &protocol.params[i];
        }
    }
    return nullptr;
}

/*
 * The scan of the parameters of -s: 0 when every parameter was taken, 1 on
 * any failure. A set request names at least one parameter: a scan that ends
 * without one (only words that are not options, or none) fails too, so that
 * no set without a value reaches the driver.
 */
int mgmt_ecn_ParseParams(int argc, char **argv, const EcnProtocol &protocol)
{
    /* The word the scanner took as the argument of -s is the first parameter option. */
    optind--;
    bool failed = false;
    for (;;) {
        const int letter = nextOption(argc, argv, protocol.shortOptions, protocol.longOptions);
        if (letter == -1) {
            break;
        }
        const EcnParamRow *param = findParam(protocol, letter);
        if (param == nullptr) {
            out_printf("ERROR: %s: Unknown option %c\n", protocol.scanName, letter);
            failed = true;
            continue;
        }
        if ((en_mgmt_EcnCtx.ctrlBm & param->bit) != 0) {
            out_printf("ERROR: %s: Duplicate option -%c\n", protocol.scanName, param->letter);
            return 1;
        }
        en_mgmt_EcnCtx.ctrlBm |= param->bit;
        const uint32_t value = mgmt_ecn_ParamValue(optarg);
        if (param->maxValue != kNoRange &&
            mgmt_ecn_checkParamRange(0, param->maxValue, static_cast<int32_t>(value)) != 0) {
            return 1;
        }
        storeParam(&en_mgmt_EcnCtx, param->offset, value);
    }
    return (failed || en_mgmt_EcnCtx.ctrlBm == 0) ? 1 : 0;
}

/* ---- Main ECN scan --------------------------------------------------------- */

/* Stores the protocol named by the -p value: 0, or 1 after its messages. */
int mgmt_ecn_GetProtocol(const char *value)
{
    /* Only the name's length counts: a longer value that starts with a protocol name selects it. */
    for (const EcnProtocol &p : kEcnProtocols) {
        if (strncmp(value, p.name, strlen(p.name)) == 0) {
            en_mgmt_EcnCtx.protocol = p.protocol;
            return 0;
        }
    }
    out_printf("ERROR: Invalid ECN congestion protocol %s\n", value);
    return 1;
}

/* What an ECN option does: 0 to go on scanning, 1 to end the parse with failure at once. */
typedef int (*EcnOptionEffect)(int argc, char **argv, uint8_t operation);

int ecnOptHelp(int, char **, uint8_t)
{
    mgmt_ecn_Usage();
    qirtcli_exit(0);
}

int ecnOptProtocol(int, char **, uint8_t)
{
    if (mgmt_ecn_GetProtocol(optarg) != 0) {
        mgmt_ecn_Usage();
        return 1;
    }
    return 0;
}

int ecnOptOperation(int, char **, uint8_t operation)
{
    en_mgmt_EcnCtx.operation |= operation;
    return 0;
}

int ecnOptSet(int argc, char **argv, uint8_t operation)
{
    /* No protocol given yet: the usage alone. */
    const EcnProtocol *protocol = findProtocol(en_mgmt_EcnCtx.protocol);
    if (protocol == nullptr || mgmt_ecn_ParseParams(argc, argv, *protocol) != 0) {
        mgmt_ecn_Usage();
        return 1;
    }
    en_mgmt_EcnCtx.operation |= operation;
    return 0;
}

/* One option of the ECN sub-command. */
struct EcnOptionRow {
    int letter;
    const char *longName;
    int argument;      /* no_argument or required_argument */
    uint8_t operation; /* the operation bit the option stands for, or 0 */
    EcnOptionEffect effect;
};

constexpr EcnOptionRow kEcnOptions[] = {
    {'h', "help", no_argument, 0, ecnOptHelp},
    {'p', "protocol", required_argument, 0, ecnOptProtocol},
    {'e', "enable", no_argument, MGMT_ECN_OP_ENABLE, ecnOptOperation},
    {'d', "disable", no_argument, MGMT_ECN_OP_DISABLE, ecnOptOperation},
    {'q', "query", no_argument, MGMT_ECN_OP_QUERY, ecnOptOperation},
    {'g', "get", no_argument, MGMT_ECN_OP_GET, ecnOptOperation},
    {'s', "set", required_argument, MGMT_ECN_OP_SET, ecnOptSet},
    {'S', "stats-get", no_argument, MGMT_ECN_OP_STATS_GET, ecnOptOperation},
    {'C', "stats-clr", no_argument, MGMT_ECN_OP_STATS_CLR, ecnOptOperation},
};

constexpr struct option longOptionOf(const EcnOptionRow &row)
{
    return {row.longName, row.argument, nullptr, row.letter};
}

constexpr bool hasShortForm(const EcnOptionRow &)
{
    return true;
}

constexpr auto kEcnScanner = buildScannerTables(kEcnOptions);

const EcnOptionRow *findOption(int letter)
{
    for (const EcnOptionRow &o : kEcnOptions) {
        if (o.letter == letter) {
            return &o;
        }
    }
    return nullptr;
}

/* Exactly one of the operation bits. */
bool isSingleOperation(uint8_t operation)
{
    return operation != 0 && (operation & (operation - 1)) == 0 && operation <= MGMT_ECN_OP_STATS_CLR;
}

/* ---- Execution and reports ------------------------------------------------- */

const char *statusLabelOf(uint8_t protocol)
{
    return protocol == MGMT_ECN_PROTOCOL_R_ROCE_RP ? "ECN R_ROCE_RP status" : "ECN R_ROCE_NP status";
}

const char *protocolNameOf(uint8_t protocol)
{
    const EcnProtocol *p = findProtocol(protocol);
    return p != nullptr ? p->name : "";
}

int mgmt_ecn_EnableDisableComplete(qirt_en_MgmtIFParam *comKernelParams, qirt_en_MgmtIFEcnParams *ecnCtx)
{
    xml_struct_begin("EcnStatus");
    if (comKernelParams->status != VMK_OK) {
        xml_struct_end();
        return 1;
    }
    const en_mgmt_UplinkNameText name = en_mgmt_UplinkName(comKernelParams->uplinkName);
    xml_struct_str_field("Uplink", name.text);
    xml_struct_str_field(statusLabelOf(ecnCtx->protocol),
                         ecnCtx->operation == MGMT_ECN_OP_ENABLE ? "Enabled" : "Disabled");
    xml_struct_end();
    return 0;
}

int mgmt_ecn_QueryComplete(qirt_en_MgmtIFParam *comKernelParams, qirt_en_MgmtIFEcnParams *ecnCtx)
{
    const uint32_t status = comKernelParams->status;
    const en_mgmt_UplinkNameText name = en_mgmt_UplinkName(comKernelParams->uplinkName);
    int rc = 0;
    xml_struct_begin("EcnStatus");
    xml_struct_str_field("Uplink", name.text);
    if (status == VMK_IS_ENABLED) {
        xml_struct_str_field(statusLabelOf(ecnCtx->protocol), "Enabled");
    } else if (status == VMK_IS_DISABLED) {
        xml_struct_str_field(statusLabelOf(ecnCtx->protocol), "Disabled");
    } else {
        xml_struct_str_field("ECN status", "Unknown");
        rc = 1;
    }
    xml_struct_end();
    return rc;
}

int mgmt_ecn_ParamSetComplete(qirt_en_MgmtIFParam *comKernelParams, qirt_en_MgmtIFEcnParams *ecnCtx)
{
    if (comKernelParams->status != VMK_OK) {
        return 1;
    }
    const en_mgmt_UplinkNameText name = en_mgmt_UplinkName(comKernelParams->uplinkName);
    out_markup("<string>\n");
    out_printf("Uplink %s ECN parameters for protocol %s set successfully\n", name.text,
               protocolNameOf(ecnCtx->protocol));
    out_markup("</string>\n");
    return 0;
}

int mgmt_ecn_ParamGetComplete(qirt_en_MgmtIFParam *comKernelParams, qirt_en_MgmtIFEcnParams *ecnCtx)
{
    if (comKernelParams->status != VMK_OK) {
        return 1;
    }
    const en_mgmt_UplinkNameText name = en_mgmt_UplinkName(comKernelParams->uplinkName);
    const EcnProtocol *protocol = findProtocol(ecnCtx->protocol);
    out_markup("<string>\n");
    out_printf("Uplink %s Congestion protocol %s parameters:\n", name.text, protocolNameOf(ecnCtx->protocol));
    if (protocol != nullptr) {
        for (size_t i = 0; i < protocol->numParams; i++) {
            out_printf("%s: %u\n", protocol->params[i].name, loadParam(ecnCtx, protocol->params[i].offset));
        }
    }
    out_markup("</string>\n");
    return protocol != nullptr ? 0 : 1;
}

/* The counter lines of stats-get, in the order they are printed. */
struct EcnCounterLine {
    const char *name;
    uint32_t offset; /* in qirt_en_MgmtIFEcnStats */
};

const EcnCounterLine kEcnCounterLines[] = {
    {"cnpIgnored", offsetof(qirt_en_MgmtIFEcnStats, cnpIgnored)},
    {"cnpHandled", offsetof(qirt_en_MgmtIFEcnStats, cnpHandled)},
    {"ecnMarkedRocePackets", offsetof(qirt_en_MgmtIFEcnStats, ecnMarkedRocePackets)},
    {"cnpPktsSent", offsetof(qirt_en_MgmtIFEcnStats, cnpPktsSent)},
};

void mgmt_ecn_StatsStr(const qirt_en_MgmtIFEcnParams *ecnCtx)
{
    for (const EcnCounterLine &line : kEcnCounterLines) {
        uint64_t value = 0;
        memcpy(&value, ecnUnionBytes(ecnCtx) + line.offset, sizeof(value));
        out_printf("%s : %" PRIu64 "\n", line.name, value);
    }
}

int mgmt_ecn_StatsGetComplete(qirt_en_MgmtIFParam *comKernelParams, qirt_en_MgmtIFEcnParams *ecnCtx)
{
    if (comKernelParams->status != VMK_OK) {
        return 1;
    }
    const en_mgmt_UplinkNameText name = en_mgmt_UplinkName(comKernelParams->uplinkName);
    out_markup("<string>\n");
    out_printf("Uplink %s ECN Statistics:\n", name.text);
    mgmt_ecn_StatsStr(ecnCtx);
    out_markup("</string>\n");
    return 0;
}

int mgmt_ecn_StatsClrComplete(qirt_en_MgmtIFParam *comKernelParams)
{
    if (comKernelParams->status != VMK_OK) {
        return 1;
    }
    const en_mgmt_UplinkNameText name = en_mgmt_UplinkName(comKernelParams->uplinkName);
    out_markup("<string>\n");
    out_printf("Uplink %s ECN Statistics cleared successfuly\n", name.text);
    out_markup("</string>\n");
    return 0;
}

typedef int (*EcnCompleteStep)(qirt_en_MgmtIFParam *comKernelParams, qirt_en_MgmtIFEcnParams *ecnCtx);

struct EcnCompletion {
    uint8_t operation;
    EcnCompleteStep step;
};

const EcnCompletion kEcnCompletions[] = {
    {MGMT_ECN_OP_ENABLE, mgmt_ecn_EnableDisableComplete},
    {MGMT_ECN_OP_DISABLE, mgmt_ecn_EnableDisableComplete},
    {MGMT_ECN_OP_QUERY, mgmt_ecn_QueryComplete},
    {MGMT_ECN_OP_SET, mgmt_ecn_ParamSetComplete},
    {MGMT_ECN_OP_GET, mgmt_ecn_ParamGetComplete},
    {MGMT_ECN_OP_STATS_GET, mgmt_ecn_StatsGetComplete},
    {MGMT_ECN_OP_STATS_CLR, [](qirt_en_MgmtIFParam *comKernelParams,
                               qirt_en_MgmtIFEcnParams *) { return mgmt_ecn_StatsClrComplete(comKernelParams); }},
};

} // namespace

void mgmt_ecn_Usage(void)
{
    for (const char *entry : mgmt_ecn_UsageEntries) {
        out_puts(entry);
    }
    for (const EcnProtocol &protocol : kEcnProtocols) {
        printParamUsage(protocol);
    }
    /* The text of -s ends with a newline of its own, and then its line's. */
    out_puts("");
}

int mgmt_ecn_ParseArgs(int argc, char **argv)
{
    memset(&en_mgmt_EcnCtx, 0, sizeof(en_mgmt_EcnCtx));
    /* The word the scanner took as the argument of -E is the first ECN option. */
    optind--;
    bool failed = false;
    for (;;) {
        const int letter = nextOption(argc, argv, kEcnScanner.shortOptions, kEcnScanner.longOptions);
        if (letter == -1) {
            break;
        }
        const EcnOptionRow *option = findOption(letter);
        if (option == nullptr) {
            out_printf("ERROR: %s: Unknown option %c\n", "mgmt_ecn_ParseArgs", letter);
            failed = true; /* never cleared by a later option */
            continue;
        }
        if (option->effect(argc, argv, option->operation) != 0) {
            return 1;
        }
    }
    if (!isSingleOperation(en_mgmt_EcnCtx.operation)) {
        out_puts("ERROR: Option -E requires exactly one operation");
        return 1;
    }
    return failed ? 1 : 0;
}

int mgmt_ecn_ExecuteCmd(qirt_en_MgmtIFParam *comKernelParams, qirt_en_MgmtIFEcnParams *ecnCtx,
                        vmk_MgmtUserHandle mgmtHandle)
{
    const VMK_ReturnStatus rc =
        vmk_MgmtUserCallbackInvokeInt(mgmtHandle, 0, QIRT_EN_MGMTIF_CB_ECN_CMD, 2, comKernelParams, ecnCtx);
    if (rc != VMK_OK) {
        out_puts("ERROR: QIRT_EN_MGMTIF_CB_ECN_CMD CB failed");
        return static_cast<int>(rc);
    }
    const uint8_t operation = ecnCtx->operation;
    for (const EcnCompletion &c : kEcnCompletions) {
        if (c.operation == operation) {
            return c.step(comKernelParams, ecnCtx);
        }
    }
    out_printf("ERROR: ECN: Unknown operation 0x%x\n", static_cast<unsigned>(operation));
    return 1;
}
