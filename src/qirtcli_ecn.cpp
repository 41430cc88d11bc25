/*
 * qirtcli_ecn.cpp: the ECN congestion-control sub-command (-E): its option
 * parser, its usage text, and the execution of the one ECN operation of a
 * run with the report of the driver's answer.
 *
 * The ECN parse continues on the main parser's long-option scanner: the
 * same position (optind) and the same option argument (optarg). Every word
 * after -E belongs to it, and once -s is met every remaining word belongs to
 * the parameter scan of the chosen protocol.
 */
#include <getopt.h>
#include <inttypes.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "qirtcli_common.h"
#include "qirtcli_ecn.h"
#include "qirtcli_uplink_name.h"

static_assert(offsetof(qirt_en_MgmtIFEcnParams, protocol) == 0, "ECN request layout");
static_assert(offsetof(qirt_en_MgmtIFEcnParams, operation) == 1, "ECN request layout");
static_assert(offsetof(qirt_en_MgmtIFEcnParams, u) == 2, "ECN request layout");
static_assert(offsetof(qirt_en_MgmtIFEcnParams, ctrlBm) == 66, "ECN request layout");
static_assert(offsetof(qirt_en_MgmtIFEcnStats, cnpPktsSent) == 0, "ECN statistics layout");
static_assert(offsetof(qirt_en_MgmtIFEcnStats, cnpIgnored) == 8, "ECN statistics layout");
static_assert(offsetof(qirt_en_MgmtIFEcnStats, cnpHandled) == 16, "ECN statistics layout");
static_assert(offsetof(qirt_en_MgmtIFEcnStats, ecnMarkedRocePackets) == 24, "ECN statistics layout");

const char *const qirt_en_MgmtIFEcnCongParamsNpStrs[MGMT_CONG_PARAM_NP_LAST] = {
    "minTimeBetweenCnps",
    "cnpDscp",
    "cnpPrioMode",
    "cnp802PPrio",
};

const char *const qirt_en_MgmtIFEcnCongParamsRpStrs[MGMT_CONG_PARAM_RP_LAST] = {
    "clampTgtRate",
    "clampTgtRateAfterTimeInc",
    "rpgTimeReset",
    "rpgByteReset",
    "rpgThreshold",
    "rpgMaxRate",
    "rpgAiRate",
    "rpgHaiRate",
    "rpgGd",
    "rpgMinDecFac",
    "rpgMinRate",
    "rateToSetOnFirstCnp",
    "dceTcpG",
    "dceTcpRtt",
    "rateReduceMonitorPeriod",
    "initialAlphaValue",
};

namespace {

/* ---- Parameter records ----------------------------------------------------- */

/* Offset of each parameter's field in its record, by parameter index. */
const uint32_t kNpFieldOffsets[MGMT_CONG_PARAM_NP_LAST] = {
    offsetof(qirt_en_MgmtIFEcnCongParamsNp, minTimeBetweenCnps),
    offsetof(qirt_en_MgmtIFEcnCongParamsNp, cnpDscp),
    offsetof(qirt_en_MgmtIFEcnCongParamsNp, cnpPrioMode),
    offsetof(qirt_en_MgmtIFEcnCongParamsNp, cnp802PPrio),
};

const uint32_t kRpFieldOffsets[MGMT_CONG_PARAM_RP_LAST] = {
    offsetof(qirt_en_MgmtIFEcnCongParamsRp, clampTgtRate),
    offsetof(qirt_en_MgmtIFEcnCongParamsRp, clampTgtRateAfterTimeInc),
    offsetof(qirt_en_MgmtIFEcnCongParamsRp, rpgTimeReset),
    offsetof(qirt_en_MgmtIFEcnCongParamsRp, rpgByteReset),
    offsetof(qirt_en_MgmtIFEcnCongParamsRp, rpgThreshold),
    offsetof(qirt_en_MgmtIFEcnCongParamsRp, rpgMaxRate),
    offsetof(qirt_en_MgmtIFEcnCongParamsRp, rpgAiRate),
    offsetof(qirt_en_MgmtIFEcnCongParamsRp, rpgHaiRate),
    offsetof(qirt_en_MgmtIFEcnCongParamsRp, rpgGd),
    offsetof(qirt_en_MgmtIFEcnCongParamsRp, rpgMinDecFac),
    offsetof(qirt_en_MgmtIFEcnCongParamsRp, rpgMinRate),
    offsetof(qirt_en_MgmtIFEcnCongParamsRp, rateToSetOnFirstCnp),
    offsetof(qirt_en_MgmtIFEcnCongParamsRp, dceTcpG),
    offsetof(qirt_en_MgmtIFEcnCongParamsRp, dceTcpRtt),
    offsetof(qirt_en_MgmtIFEcnCongParamsRp, rateReduceMonitorPeriod),
    offsetof(qirt_en_MgmtIFEcnCongParamsRp, initialAlphaValue),
};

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
    uint32_t value = 0;
    memcpy(&value, ecnUnionBytes(ecn) + offset, sizeof(value));
    return value;
}

/* ---- Usage ----------------------------------------------------------------- */

/* One entry a line; the entry of -s holds the parameter lists and ends with a newline of its own. */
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
    "  -s , --set                         Set parameters of ECN congestion protocol\n"
    "\t\t\t\t     -------------------------------------------------------------\n"
    "\t\t\t\t     R_ROCE_NP parameters:\n"
    "\t\t\t\t     -t, --min-time-cnp   - minimum time between sending cnps from the port in microseconds.\n"
    "\t\t\t\t     -d, --cnp-dscp       - the DiffServ Code Point of the generated CNP for this port (0 - 63).\n"
    "\t\t\t\t     -m, --cnp-prio-mode  - 0: use cnp_802p_prio\n"
    "\t\t\t\t                            1: copy prio from received packet\n"
    "\t\t\t\t     -p, --cnp-802-p-prio - the 802.1p priority value of the generated CNP for this port (0 - 7).\n"
    "\t\t\t\t     -------------------------------------------------------------\n"
    "\t\t\t\t     R_ROCE_RP parameters:\n"
    "\t\t\t\t     -r, --clamp-tgt-rate        - if set, whenever a CNP is processed, the target rate is updated to be "
    "the current rate (0 - 1).\n"
    "\t\t\t\t     -a, --clamp-tgt-rate-after  - when receiving an CNP, the target rate should be updated if the "
    "transmission rate was increased due to the timer,\n"
    "\t\t\t\t\t\t\t\t   and not only due to the byte counter (0 - 1).\n"
    "\t\t\t\t     -T, --rpg-time-reset        - time in u-seconds between rate increases if no CNPs are received.\n"
    "\t\t\t\t     -B, --rpg-byte-reset        - transmitted data in bytes between rate increases if no CNPs received.\n"
    "\t\t\t\t     -t, --rpg-threshold         - number of times rpByteStage or rpTimeStage can count before the RP "
    "rate control state machine advances states.\n"
    "\t\t\t\t     -R, --rpg-max-rate          - maximum rate, in Mbits per second, at which an RP can transmit.\n"
    "\t\t\t\t\t\t\t\t   Once this limit is reached, the RP rate limited is released and the flow is not rate limited "
    "any more.\n"
    "\t\t\t\t     -A, --rpg-ai-rate           - rate, in Mbits per second, used to increase rpTarget-Rate in the "
    "RPR_ACTIVE_INCREASE.\n"
    "\t\t\t\t     -H, --rpg-hai-rate          - rate, in Mbits per second, used to increase rpTarget-Rate in the "
    "RPR_HYPER_INCREASE state.\n"
    "\t\t\t\t     -g, --rpg-gd                - if an CNP is received, the flow rate is reduced at the beginning of "
    "the next rate_reduce_monitor_period interval\n"
    "\t\t\t\t\t\t\t\t   to (1-Alpha/Gd)*CurrentRate.\n"
    "\t\t\t\t\t\t\t\t   rpgGd is given as log2(Gd), where Gd may only be powers of 2.\n"
    "\t\t\t\t     -f, --rpg-min-dec-fac       - the minimum factor by which the current transmit rate can be changed "
    "when processing a CNP. Value is given as\t\t\t\t\t\t\t\t   a percentage (1-100).\n"
    "\t\t\t\t     -m, --rpg-min-rate          - minimum value, in Mbits per second, for rate to limit\n"
    "\t\t\t\t     -c, --rate-first-cnp        - the rate that is set for the flow when a rate limiter is allocated to "
    "it upon first CNP received, in Mbps.\n"
    "\t\t\t\t     -d, --dce-tcp-g             - used to update the congestion estimator (alpha) once every dce_tcp_rtt "
    "microseconds, according to the equation:\n"
    "\t\t\t\t\t\t\t\t   Alpha = (cnp_received * dceTcpG) + (1 - dceTcpG) * alpha\n"
    "\t\t\t\t\t\t\t\t   dceTcpG is divided by 2^10\n"
    "\t\t\t\t\t\t\t\t   cnp_received is set to one if a CNP was received for this flow during period since the "
    "previous update and the\n"
    "\t\t\t\t\t\t\t\t   current update.\n"
    "As the value is divided by 2^10 valid values\n"
    "are in the range of 0 - 1024\t\t\t\t     -D, --dce-tcp-rtt           - time between updates of the alpha value in "
    "microseconds.\n"
    "\t\t\t\t     -p, --rate-reduce-period    - The minimum time between 2 consecutive rate reductions for a single "
    "flow.\n"
    "\t\t\t\t\t\t\t\t   Rate reduction will occur only if a CNP is received during the relevant time interval.\n"
    "\t\t\t\t     -i, --init-alpha            - The initial value of alpha to use when receiving the first CNP for a "
    "flow. Expressed in a fixed point fraction\n"
    "\t\t\t\t\t\t\t\t   of 2^10.\n",
};

/* ---- Parameter scans of -s ------------------------------------------------- */

/* Marks a parameter that the range test does not look at. */
const int kNoRange = -1;

/* One parameter option of a set request. */
struct EcnParamOption {
    int letter;
    int index;    /* parameter index: the position of its field in the record */
    uint32_t bit; /* its bit in ctrlBm */
    int maxValue; /* inclusive upper bound of the range test (lower bound 0), or kNoRange */
};

const EcnParamOption kNpParamOptions[] = {
    {'t', MGMT_CONG_PARAM_NP_MIN_TIME_BETWEEN_CNPS, minTimeBetweenCnps_bm, kNoRange},
    {'d', MGMT_CONG_PARAM_NP_CNP_DSCP, cnpDscp_bm, kNoRange},
    {'m', MGMT_CONG_PARAM_NP_CNP_PRIO_MODE, cnpPrioMode_bm, kNoRange},
    {'p', MGMT_CONG_PARAM_NP_CNP_802P_PRIO, cnp802PPrio_bm, kNoRange},
};

const EcnParamOption kRpParamOptions[] = {
    {'r', MGMT_CONG_PARAM_RP_CLAMP_TGT_RATE, clampTgtRate_bm, 1},
    {'a', MGMT_CONG_PARAM_RP_CLAMP_TGT_RATE_AFTER_TIME_INC, clampTgtRateAfterTimeInc_bm, 1},
    {'T', MGMT_CONG_PARAM_RP_RPG_TIME_RESET, rpgTimeReset_bm, kNoRange},
    {'B', MGMT_CONG_PARAM_RP_RPG_BYTE_RESET, rpgByteReset_bm, kNoRange},
    {'t', MGMT_CONG_PARAM_RP_RPG_THRESHOLD, rpgThreshold_bm, kNoRange},
    {'R', MGMT_CONG_PARAM_RP_RPG_MAX_RATE, rpgMaxRate_bm, kNoRange},
    {'A', MGMT_CONG_PARAM_RP_RPG_AI_RATE, rpgAiRate_bm, kNoRange},
    {'H', MGMT_CONG_PARAM_RP_RPG_HAI_RATE, rpgHaiRate_bm, kNoRange},
    {'g', MGMT_CONG_PARAM_RP_RPG_GD, rpgGd_bm, kNoRange},
    {'f', MGMT_CONG_PARAM_RP_RPG_MIN_DEC_FAC, rpgMinDecFac_bm, 100},
    {'m', MGMT_CONG_PARAM_RP_RPG_MIN_RATE, rpgMinRate_bm, kNoRange},
    {'c', MGMT_CONG_PARAM_RP_RATE_TO_SET_ON_FIRST_CNP, rateToSetOnFirstCnp_bm, kNoRange},
    {'d', MGMT_CONG_PARAM_RP_DCE_TCP_G, dceTcpG_bm, 1024},
    {'D', MGMT_CONG_PARAM_RP_DCE_TCP_RTT, dceTcpRtt_bm, kNoRange},
    {'p', MGMT_CONG_PARAM_RP_RATE_REDUCE_MONITOR_PERIOD, rateReduceMonitorPeriod_bm, kNoRange},
    {'i', MGMT_CONG_PARAM_RP_INITIAL_ALPHA_VALUE, initialAlphaValue_bm, kNoRange},
};

/* What a parameter scan works with: its name in messages, its scanner tables and its parameters. */
struct EcnParamScan {
    const char *name;
    const char *shortOptions;
    const struct option *longOptions;
    const EcnParamOption *params;
    size_t numParams;
    const uint32_t *fieldOffsets;
};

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

const EcnParamOption *findParamOption(const EcnParamScan &scan, int letter)
{
    for (size_t i = 0; i < scan.numParams; i++) {
        if (scan.params[i].letter == letter) {
            return &scan.params[i];
        }
    }
    return nullptr;
}

/* The scan of the parameters of -s: 0 when every parameter was taken, 1 on any failure. */
int mgmt_ecn_ParseParams(int argc, char **argv, const EcnParamScan &scan)
{
    /* The word the scanner took as the argument of -s is the first parameter option. */
    optind--;
    bool failed = false;
    for (;;) {
        const int letter = getopt_long(argc, argv, scan.shortOptions, scan.longOptions, nullptr);
        if (letter == -1) {
            break;
        }
        const EcnParamOption *param = findParamOption(scan, letter);
        if (param == nullptr) {
            out_printf("ERROR: %s: Unknown option %c\n", scan.name, letter);
            failed = true;
            continue;
        }
        if ((en_mgmt_EcnCtx.ctrlBm & param->bit) != 0) {
            out_printf("ERROR: %s: Duplicate option -%c\n", scan.name, param->letter);
            return 1;
        }
        en_mgmt_EcnCtx.ctrlBm |= param->bit;
        const uint32_t value = mgmt_ecn_ParamValue(optarg);
        if (param->maxValue != kNoRange &&
            mgmt_ecn_checkParamRange(0, param->maxValue, static_cast<int32_t>(value)) != 0) {
            return 1;
        }
        storeParam(&en_mgmt_EcnCtx, scan.fieldOffsets[param->index], value);
    }
    return failed ? 1 : 0;
}

int mgmt_ecn_ParseNpParams(int argc, char **argv)
{
    static const struct option protocol_opt[] = {
        {"min-time-cnp", required_argument, nullptr, 't'},
        {"cnp-dscp", required_argument, nullptr, 'd'},
        {"cnp-prio-mode", required_argument, nullptr, 'm'},
        {"cnp-802-p-prio", required_argument, nullptr, 'p'},
        {nullptr, 0, nullptr, 0},
    };
    static const EcnParamScan scan = {
        "mgmt_ecn_ParseNpParams",
        "t:d:m:p:",
        protocol_opt,
        kNpParamOptions,
        sizeof(kNpParamOptions) / sizeof(kNpParamOptions[0]),
        kNpFieldOffsets,
    };
    return mgmt_ecn_ParseParams(argc, argv, scan);
}

int mgmt_ecn_ParseRpParams(int argc, char **argv)
{
    static const struct option protocol_opt[] = {
        {"clamp-tgt-rate", required_argument, nullptr, 'r'},
        {"clamp-tgt-rate-after", required_argument, nullptr, 'a'},
        {"rpg-time-reset", required_argument, nullptr, 'T'},
        {"rpg-byte-reset", required_argument, nullptr, 'B'},
        {"rpg-threshold", required_argument, nullptr, 't'},
        {"rpg-max-rate", required_argument, nullptr, 'R'},
        {"rpg-ai-rate", required_argument, nullptr, 'A'},
        {"rpg-hai-rate", required_argument, nullptr, 'H'},
        {"rpg-gd", required_argument, nullptr, 'g'},
        {"rpg-min-dec-fac", required_argument, nullptr, 'f'},
        {"rpg-min-rate", required_argument, nullptr, 'm'},
        {"rate-first-cnp", required_argument, nullptr, 'c'},
        {"dce-tcp-g", required_argument, nullptr, 'd'},
        {"dce-tcp-rtt", required_argument, nullptr, 'D'},
        {"rate-reduce-period", required_argument, nullptr, 'p'},
        {"init-alpha", required_argument, nullptr, 'i'},
        {nullptr, 0, nullptr, 0},
    };
    static const EcnParamScan scan = {
        "mgmt_ecn_ParseRpParams",
        "r:a:T:B:t:R:A:H:g:f:m:c:d:D:p:i:",
        protocol_opt,
        kRpParamOptions,
        sizeof(kRpParamOptions) / sizeof(kRpParamOptions[0]),
        kRpFieldOffsets,
    };
    return mgmt_ecn_ParseParams(argc, argv, scan);
}

/* ---- Main ECN scan --------------------------------------------------------- */

/* Stores the protocol named by the -p value: 0, or 1 after its messages. */
int mgmt_ecn_GetProtocol(const char *value)
{
    /* Only the first 9 characters count: a longer value that starts with a protocol name selects it. */
    if (strncmp(value, "R_ROCE_NP", 9) == 0) {
        en_mgmt_EcnCtx.protocol = MGMT_ECN_PROTOCOL_R_ROCE_NP;
        return 0;
    }
    if (strncmp(value, "R_ROCE_RP", 9) == 0) {
        en_mgmt_EcnCtx.protocol = MGMT_ECN_PROTOCOL_R_ROCE_RP;
        return 0;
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
    int rc = 1;
    switch (en_mgmt_EcnCtx.protocol) {
    case MGMT_ECN_PROTOCOL_R_ROCE_NP:
        rc = mgmt_ecn_ParseNpParams(argc, argv);
        break;
    case MGMT_ECN_PROTOCOL_R_ROCE_RP:
        rc = mgmt_ecn_ParseRpParams(argc, argv);
        break;
    default: /* no protocol given yet */
        break;
    }
    if (rc != 0) {
        mgmt_ecn_Usage();
        return 1;
    }
    en_mgmt_EcnCtx.operation |= operation;
    return 0;
}

struct EcnMainOption {
    int letter;
    uint8_t operation; /* the operation bit the option stands for, or 0 */
    EcnOptionEffect effect;
};

const EcnMainOption kEcnMainOptions[] = {
    {'h', 0, ecnOptHelp},
    {'p', 0, ecnOptProtocol},
    {'e', MGMT_ECN_OP_ENABLE, ecnOptOperation},
    {'d', MGMT_ECN_OP_DISABLE, ecnOptOperation},
    {'q', MGMT_ECN_OP_QUERY, ecnOptOperation},
    {'g', MGMT_ECN_OP_GET, ecnOptOperation},
    {'s', MGMT_ECN_OP_SET, ecnOptSet},
    {'S', MGMT_ECN_OP_STATS_GET, ecnOptOperation},
    {'C', MGMT_ECN_OP_STATS_CLR, ecnOptOperation},
};

const EcnMainOption *findMainOption(int letter)
{
    for (const EcnMainOption &o : kEcnMainOptions) {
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
    switch (protocol) {
    case MGMT_ECN_PROTOCOL_R_ROCE_RP:
        return "R_ROCE_RP";
    case MGMT_ECN_PROTOCOL_R_ROCE_NP:
        return "R_ROCE_NP";
    default:
        return "";
    }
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

void printParamLines(const qirt_en_MgmtIFEcnParams *ecnCtx, const char *const *names, const uint32_t *offsets,
                     unsigned count)
{
    for (unsigned i = 0; i < count; i++) {
        out_printf("%s: %u\n", names[i], loadParam(ecnCtx, offsets[i]));
    }
}

int mgmt_ecn_ParamGetComplete(qirt_en_MgmtIFParam *comKernelParams, qirt_en_MgmtIFEcnParams *ecnCtx)
{
    if (comKernelParams->status != VMK_OK) {
        return 1;
    }
    const en_mgmt_UplinkNameText name = en_mgmt_UplinkName(comKernelParams->uplinkName);
    int rc = 0;
    out_markup("<string>\n");
    out_printf("Uplink %s Congestion protocol %s parameters:\n", name.text, protocolNameOf(ecnCtx->protocol));
    switch (ecnCtx->protocol) {
    case MGMT_ECN_PROTOCOL_R_ROCE_RP:
        printParamLines(ecnCtx, qirt_en_MgmtIFEcnCongParamsRpStrs, kRpFieldOffsets, MGMT_CONG_PARAM_RP_LAST);
        break;
    case MGMT_ECN_PROTOCOL_R_ROCE_NP:
        printParamLines(ecnCtx, qirt_en_MgmtIFEcnCongParamsNpStrs, kNpFieldOffsets, MGMT_CONG_PARAM_NP_LAST);
        break;
    default:
        rc = 1;
        break;
    }
    out_markup("</string>\n");
    return rc;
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
}

int mgmt_ecn_ParseArgs(int argc, char **argv)
{
    static const struct option protocol_opt[] = {
        {"help", no_argument, nullptr, 'h'},      {"protocol", required_argument, nullptr, 'p'},
        {"enable", no_argument, nullptr, 'e'},    {"disable", no_argument, nullptr, 'd'},
        {"query", no_argument, nullptr, 'q'},     {"get", no_argument, nullptr, 'g'},
        {"set", required_argument, nullptr, 's'}, {"stats-get", no_argument, nullptr, 'S'},
        {"stats-clr", no_argument, nullptr, 'C'}, {nullptr, 0, nullptr, 0},
    };
    memset(&en_mgmt_EcnCtx, 0, sizeof(en_mgmt_EcnCtx));
    /* The word the scanner took as the argument of -E is the first ECN option. */
    optind--;
    bool failed = false;
    for (;;) {
        const int letter = getopt_long(argc, argv, "hp:edqgs:SC", protocol_opt, nullptr);
        if (letter == -1) {
            break;
        }
        const EcnMainOption *option = findMainOption(letter);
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
