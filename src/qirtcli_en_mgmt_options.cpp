/*
 * qirtcli_en_mgmt_options.cpp: the main command line of qirtcli, its
 * conversions and its usage text.
 */
#include <getopt.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "qirtcli_common.h"
#include "qirtcli_ecn.h"
#include "qirtcli_en_mgmt.h"
#include "qirtcli_scanner_tables.h"

en_mgmt_ConfigT en_mgmt_Config;
qirt_en_MgmtIFEcnParams en_mgmt_EcnCtx;
int debugMode = 0;

const char *const nvConfigProfileNames[QIRT5_EN_MGMT_CONFIG_PROFILE_MAX] = {"DEFAULT", "DPU", "QV_AS_ZR", "ZR"};
const char *const nvConfigProfileDescriptions[QIRT5_EN_MGMT_CONFIG_PROFILE_MAX] = {
    "Reset all configurations to their default values.",
    "Configure both Host and Embedded CPU on QV devices.",
    "Configure QV Device to work in NIC mode.",
    "Configure Zenkor device.",
};

namespace {

/* An option's effect: 0 when applied, 1 when the parse fails (after its messages). */
struct OptionContext {
    const char *arg;
    int argc;
    char **argv;
    int letter;           /* the option's letter */
    const char *longName; /* and its long name */
};
typedef int (*OptionEffect)(const OptionContext &ctx);

en_mgmt_ConfigT &cfg()
{
    return en_mgmt_Config;
}

int flag(char &field)
{
    field = 1;
    return 0;
}

void convertFailure(const char *string)
{
    out_printf("ERROR: Failed to convert '%s' to uint32\n", string);
}

/*
 * The whole text as a signed long in base 0 (or base); -1 after the
 * conversion message when the number ends before the text does. A value
 * beyond the range of a long is the range's end.
 */
int convertWhole(const char *string, long *value, int base = 0)
{
    const char *end = string + strlen(string);
    char *stop = nullptr;
    const long converted = strtol(string, &stop, base);
    if (stop != end) {
        convertFailure(string);
        return -1;
    }
    *value = converted;
    return 0;
}

static_assert(sizeof(long) > sizeof(uint32_t), "a long holds every 32-bit value and more");

/* The low 32 bits of a converted value. */
int low32(long value)
{
    return static_cast<int>(static_cast<unsigned long>(value) & 0xffffffffUL);
}

/* A required-argument conversion with en_mgmt_strtoint and a failure line. */
int convert(const char *arg, int *target, const char *failLine)
{
    if (en_mgmt_strtoint(arg, target, 0) != 0) {
        out_puts(failLine);
        return 1;
    }
    return 0;
}

/* The value of a hexadecimal digit, or -1 for any other character. */
int hexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

/*
 * The fields of a PCI address in their order: the largest value of each, as
 * PCI itself allows them, and the character that ends it.
 */
struct PciField {
    unsigned long max;
    char end;
};

const PciField kPciFields[] = {{0xffff, ':'}, {0xff, ':'}, {0x1f, '.'}, {0x7, '\0'}};
constexpr size_t kPciFieldCount = sizeof(kPciFields) / sizeof(kPciFields[0]);

/*
 * One field at text: an optional 0x or 0X, then one or more hexadecimal
 * digits, nothing else (no white space, no sign). Returns where the digits
 * end, or nullptr when there is none or the value is beyond max.
 */
const char *scanPciField(const char *text, unsigned long max, unsigned long *value)
{
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text += 2;
    }
    if (hexDigit(*text) < 0) {
        return nullptr;
    }
    unsigned long v = 0;
    for (; hexDigit(*text) >= 0; text++) {
        v = v * 16 + static_cast<unsigned long>(hexDigit(*text));
        if (v > max) {
            return nullptr;
        }
    }
    *value = v;
    return text;
}

/*
 * A PCI address as every PCI tool prints it, segment:bus:device.function,
 * all four in hexadecimal digits alone (scanPciField); the function ends
 * the text. A field beyond
 * its range is refused, never cut to the bits that fit: that would name
 * another adapter.
 */
int scanPci(const char *arg, qirt_en_MgmtIFPciAddr *pci, char *hasPci)
{
    unsigned long value[kPciFieldCount] = {};
    const char *at = arg;
    for (size_t i = 0; i < kPciFieldCount; i++) {
        at = scanPciField(at, kPciFields[i].max, &value[i]);
        if (at == nullptr || *at != kPciFields[i].end) {
            out_puts("ERROR: Failed to scan user PCI address input");
            return 1;
        }
        at++;
    }
    pci->seg = static_cast<uint16_t>(value[0]);
    pci->bus = static_cast<uint8_t>(value[1]);
    pci->dev = static_cast<uint8_t>(value[2]);
    pci->fn = static_cast<uint8_t>(value[3]);
    *hasPci = 1;
    return 0;
}

/*
 * An operation letter (-S, -A, -F, -T): the first character of the
 * argument. An empty argument has none and is refused, so that it cannot
 * pass for no option at all.
 */
int takeLetter(const OptionContext &ctx, char &field)
{
    if (ctx.arg[0] == '\0') {
        out_printf("ERROR: missing letter -%c/--%s\n", ctx.letter, ctx.longName);
        return 1;
    }
    field = ctx.arg[0];
    return 0;
}

int optHelp(const OptionContext &)
{
    en_mgmt_Usage();
    qirtcli_exit(0);
}

int optDebug(const OptionContext &)
{
    debugMode = 1;
    return 0;
}

int optUplinkName(const OptionContext &ctx)
{
    memset(cfg().uplinkName, 0, sizeof(cfg().uplinkName));
    strncpy(cfg().uplinkName, ctx.arg, sizeof(cfg().uplinkName) - 1);
    return 0;
}

int optSniffer(const OptionContext &ctx)
{
    return takeLetter(ctx, cfg().snifferOp);
}

int optUplinksList(const OptionContext &)
{
    return flag(cfg().uplinksList);
}
int optUplinkInfo(const OptionContext &)
{
    return flag(cfg().uplinkInfo);
}
int optLinkInfo(const OptionContext &)
{
    return flag(cfg().uplinkLinkInfo);
}
int optUplinkProps(const OptionContext &)
{
    return flag(cfg().uplinkProps);
}
int optCoalesce(const OptionContext &)
{
    return flag(cfg().coalesceParams);
}
int optAdaptiveCoalesce(const OptionContext &)
{
    return flag(cfg().adaptiveCoalesceParams);
}
int optUplinkStatus(const OptionContext &)
{
    return flag(cfg().uplinkStatus);
}
int optRingStats(const OptionContext &)
{
    return flag(cfg().ringStats);
}
int optSteeringDump(const OptionContext &)
{
    return flag(cfg().steeringDump);
}
int optTimeouts(const OptionContext &)
{
    return flag(cfg().timeoutConfig);
}
int optQueueStats(const OptionContext &)
{
    return flag(cfg().queueStats);
}
int optCrDump(const OptionContext &)
{
    return flag(cfg().crDumpPrint);
}
int optDvxList(const OptionContext &)
{
    return flag(cfg().dvxList);
}
int optFwPages(const OptionContext &)
{
    return flag(cfg().fwPagesStatDump);
}

int optPciToUplinks(const OptionContext &ctx)
{
    return scanPci(ctx.arg, &cfg().pci, &cfg().uplinksFromPci);
}

int optEcn(const OptionContext &ctx)
{
    return mgmt_ecn_ParseArgs(ctx.argc, ctx.argv) != 0 ? 1 : 0;
}

int optResourceSegment(const OptionContext &ctx)
{
    cfg().resourceDump = 1;
    if (ctx.arg[0] == 'm') {
        cfg().rscdump.menu = 1;
        return 0;
    }
    if (ctx.arg[0] == 'M') {
        cfg().rscdump.menu = 1;
        cfg().rscdump.menuLong = 1;
        return 0;
    }
    return convert(ctx.arg, &cfg().rscdump.segmentType, "ERROR: Failed to scan segment type");
}

int optResourceIndex1(const OptionContext &ctx)
{
    if (convert(ctx.arg, &cfg().rscdump.index1, "ERROR: Failed to scan resource index1") != 0) {
        return 1;
    }
    cfg().rscdump.menuIndex = cfg().rscdump.index1;
    return 0;
}

int optResourceIndex2(const OptionContext &ctx)
{
    return convert(ctx.arg, &cfg().rscdump.index2, "ERROR: Failed to scan resource index2");
}

int optResourceNumObj1(const OptionContext &ctx)
{
    return convert(ctx.arg, &cfg().rscdump.numObj1, "ERROR: Failed to scan number of resource objects1");
}

int optResourceNumObj2(const OptionContext &ctx)
{
    return convert(ctx.arg, &cfg().rscdump.numObj2, "ERROR: Failed to scan number of resource objects2");
}

int optResourceVhcaId(const OptionContext &ctx)
{
    cfg().rscdump.vhcaIdValid = 1;
    return convert(ctx.arg, &cfg().rscdump.vhcaId, "ERROR: Failed to scan VHCA_ID");
}

int optFilePath(const OptionContext &ctx)
{
    /* A longer path is refused: cutting it would name another file. */
    if (strlen(ctx.arg) > QIRTCLI_FILE_PATH_MAX) {
        out_puts("ERROR: File path is longer than 200 characters");
        return 1;
    }
    memset(cfg().fliePath, 0, sizeof(cfg().fliePath));
    memcpy(cfg().fliePath, ctx.arg, strlen(ctx.arg));
    return 0;
}

int optAsnScan(const OptionContext &ctx)
{
    return takeLetter(ctx, cfg().asnRunScan);
}

int optAsnStatDump(const OptionContext &ctx)
{
    cfg().asnRunStatDump = 1;
    unsigned long heapId = 0;
    if (sscanf(ctx.arg, "%lx", &heapId) != 1) {
        out_printf("ERROR: Failed to scan heap ID from '%s'\n", ctx.arg);
        return 1;
    }
    cfg().asnRunStatDumpHeapID = static_cast<vmk_uintptr_t>(heapId);
    return 0;
}

int optFlowsStat(const OptionContext &ctx)
{
    return takeLetter(ctx, cfg().flowsStatOp);
}

int optRssEngine(const OptionContext &ctx)
{
    if (sscanf(ctx.arg, "%d", &cfg().rssEngineQueueId) != 1) {
        out_printf("ERROR: Failed to scan RSS engine ID from '%s'\n", ctx.arg);
        return 1;
    }
    cfg().rssEngine = 1;
    return 0;
}

int optVportInfo(const OptionContext &ctx)
{
    char *end = nullptr;
    unsigned long value = strtoul(ctx.arg, &end, 0);
    if (*end != '\0') {
        out_printf("ERROR: Failed to convert '%s' to vport num (uint32)\n", ctx.arg);
        return 1;
    }
    cfg().vport.valid = 1;
    cfg().vport.id = static_cast<unsigned int>(value & 0xffffffffUL);
    return 0;
}

int connTrack(const char *arg, int format)
{
    if (sscanf(arg, "%d", &cfg().connTrackHwId) != 1) {
        out_printf("ERROR: Failed to scan CT HW ID from '%s'\n", arg);
        return 1;
    }
    cfg().connTrack = 1;
    cfg().connTrackFormat = format;
    return 0;
}

int optConnTrackHw(const OptionContext &ctx)
{
    return connTrack(ctx.arg, 0);
}

int optConnTrackVmk(const OptionContext &ctx)
{
    return connTrack(ctx.arg, 1);
}

int optFwTracer(const OptionContext &ctx)
{
    return takeLetter(ctx, cfg().fwTracerOp);
}

/*
 * The profile is never taken from an empty text (an unset variable in a
 * script would reset the adapter) nor from the low 32 bits of a larger value.
 */
int optNvConfigProfile(const OptionContext &ctx)
{
    const char *failLine = "ERROR: Failed to read nvconfig profile";
    long value = 0;
    if (ctx.arg[0] == '\0') {
        convertFailure(ctx.arg);
        out_puts(failLine);
        return 1;
    }
    if (convertWhole(ctx.arg, &value) != 0) {
        out_puts(failLine);
        return 1;
    }
    if (value < INT32_MIN || value > static_cast<long>(UINT32_MAX)) {
        out_printf("ERROR: Invalid nvconfig profile: %s\n", ctx.arg);
        return 1;
    }
    cfg().nvConfig.profile = low32(value);
    if (static_cast<unsigned int>(cfg().nvConfig.profile) > QIRT5_EN_MGMT_CONFIG_PROFILE_ZR) {
        out_printf("ERROR: Invalid nvconfig profile: %d\n", cfg().nvConfig.profile);
        return 1;
    }
    cfg().nvConfig.applyProfile = 1;
    return 0;
}

int optSbdf(const OptionContext &ctx)
{
    return scanPci(ctx.arg, &cfg().nvConfig.sbdf, &cfg().nvConfig.hasSbdf);
}

/* Whether the scanner also knows an option by its letter after one dash. */
enum OptionForm { SHORT_AND_LONG, LONG_ONLY };

/*
 * One row per option: its letter, its long name, whether it takes an
 * argument, and its effect. The rows are the long-option table in this order
 * (the order the scanner lists the candidates of an ambiguous abbreviation
 * in) and make the short-option string. An option without an effect is
 * known to the scanner but has no handler: like an unknown option, it
 * prints the usage and fails the parse.
 */
struct OptionRow {
    int letter;
    const char *longName;
    int argument; /* no_argument or required_argument */
    OptionForm form;
    OptionEffect effect;
};

constexpr OptionRow en_mgmt_Options[] = {
    {'h', "help", no_argument, SHORT_AND_LONG, optHelp},
    {'d', "debug-mode", no_argument, SHORT_AND_LONG, optDebug},
    {'n', "uplink-name", required_argument, SHORT_AND_LONG, optUplinkName},
    {'S', "sniffer", required_argument, SHORT_AND_LONG, optSniffer},
    {'u', "get-uplinks", no_argument, SHORT_AND_LONG, optUplinksList},
    {'i', "uplink-info", no_argument, SHORT_AND_LONG, optUplinkInfo},
    {'l', "uplink-link-status", no_argument, SHORT_AND_LONG, optLinkInfo},
    {'m', "uplink-props", no_argument, SHORT_AND_LONG, optUplinkProps},
    {'c', "coalesce-params", no_argument, SHORT_AND_LONG, optCoalesce},
    {'a', "adaptive-coalesce-params", no_argument, SHORT_AND_LONG, optAdaptiveCoalesce},
    {'s', "uplink-status", no_argument, SHORT_AND_LONG, optUplinkStatus},
    {'r', "ring-stats", no_argument, SHORT_AND_LONG, optRingStats},
    {'p', "pci-to-uplinks", required_argument, SHORT_AND_LONG, optPciToUplinks},
    {'E', "ecn", required_argument, SHORT_AND_LONG, optEcn},
    {'t', "dump-ste", no_argument, SHORT_AND_LONG, optSteeringDump},
    {'D', "resource-dump-segment", required_argument, SHORT_AND_LONG, optResourceSegment},
    {'I', "resource-dump-index1", required_argument, SHORT_AND_LONG, optResourceIndex1},
    {'J', "resource-dump-index2", required_argument, SHORT_AND_LONG, optResourceIndex2},
    {'O', "resource-dump-numobj1", required_argument, SHORT_AND_LONG, optResourceNumObj1},
    {'o', "uplink-timeouts", no_argument, SHORT_AND_LONG, optTimeouts},
    {'P', "resource-dump-numobj2", required_argument, SHORT_AND_LONG, optResourceNumObj2},
    {'V', "resource-dump-vhcaid", required_argument, SHORT_AND_LONG, optResourceVhcaId},
    {'f', "file-path", required_argument, SHORT_AND_LONG, optFilePath},
    {'q', "queue-stats", no_argument, SHORT_AND_LONG, optQueueStats},
    {'A', "asn-scan", required_argument, SHORT_AND_LONG, optAsnScan},
    {'e', "asn-stat-dump", required_argument, SHORT_AND_LONG, optAsnStatDump},
    {'F', "flows-stat", required_argument, SHORT_AND_LONG, optFlowsStat},
    {'C', "cr-dump", no_argument, SHORT_AND_LONG, optCrDump},
    {'R', "rss-engine", required_argument, SHORT_AND_LONG, optRssEngine},
    {'g', "dvx-list", no_argument, SHORT_AND_LONG, optDvxList},
    {'v', "vport-info", required_argument, SHORT_AND_LONG, optVportInfo},
    {'b', "conn-track-hw", required_argument, LONG_ONLY, optConnTrackHw},
    {'B', "conn-track-vmk", required_argument, LONG_ONLY, optConnTrackVmk},
    {'T', "fw-tracer", required_argument, SHORT_AND_LONG, optFwTracer},
    {'j', "fw-pages-stat-dump", no_argument, SHORT_AND_LONG, optFwPages},
    {'K', "stress-plugins", required_argument, SHORT_AND_LONG, nullptr},
    {'L', "stress-failure-rate", required_argument, SHORT_AND_LONG, nullptr},
    {'M', "stress-max-failures", required_argument, SHORT_AND_LONG, nullptr},
    {'G', "coverage-dump", required_argument, SHORT_AND_LONG, nullptr},
    {'H', "coverage-clear", no_argument, SHORT_AND_LONG, nullptr},
    {'w', "nv-config-profile", required_argument, SHORT_AND_LONG, optNvConfigProfile},
    {'x', "sbdf", required_argument, SHORT_AND_LONG, optSbdf},
};
constexpr size_t kOptionCount = sizeof(en_mgmt_Options) / sizeof(en_mgmt_Options[0]);
static_assert(kOptionCount == 42, "42 long options");

/* The scanner's two tables, made from the rows when the tool is compiled. */
constexpr struct option longOptionOf(const OptionRow &row)
{
    return {row.longName, row.argument, nullptr, row.letter};
}

constexpr bool hasShortForm(const OptionRow &row)
{
    return row.form == SHORT_AND_LONG;
}

constexpr auto en_mgmt_Scanner = buildScannerTables(en_mgmt_Options);

const OptionRow *findRow(int letter)
{
    for (const OptionRow &row : en_mgmt_Options) {
        if (row.letter == letter) {
            return &row;
        }
    }
    return nullptr;
}

/*
 * A steering dump and a resource dump (not the menu) would both write the
 * one -f file, the second over the first: refused.
 */
int validateDumps(void)
{
    if (cfg().steeringDump != 0 && cfg().resourceDump != 0 && cfg().rscdump.menu == 0) {
        out_puts("ERROR: -t/--dump-ste and -D/--resource-dump-segment cannot share one file -f/--file-path");
        return 1;
    }
    return 0;
}

/* The usage text, one entry a line. */
const char *const en_mgmt_UsageLines[] = {
    "Options:",
    "  -h , --help                        Print the help message and exit",
    "  -n , --uplink-name                 Uplink name (Mandatory) for uplink specific operations",
    "  -u , --get-uplinks                 Display all Brivanta uplinks",
    "  -i , --uplink-info                 Display general uplink info",
    "  -s , --uplink-status               Display uplink status",
    "  -l , --uplink-link-status          Display uplink link info",
    "  -m , --uplink-props                Display uplink properties",
    "  -c , --coalesce-params             Display coalesce parameters",
    "  -a , --adaptive-coalesce-params    Display adaptive coalesce parameters",
    "  -r , --ring-stats                  Display rings statistics",
    "  -q , --queue-stats                 Display active RX queue-oriented ring statistics",
    "  -R , --rss-engine                  Display RSS engines. Use -1 to dump all engines or specify OS RSS engine "
    "primary qID",
    "  -g , --dvx-list                    Display DVX VFs. ",
    "  -v , --vport-info                  Display VPORT info.",
    "  -b , --conn-track-hw               Display connection tracking objects in HW format Use -1 to dump all or "
    "specify CT HW ID",
    "  -B , --conn-track-vmk              Display connection tracking objects in VMK format Use -1 to dump all or "
    "specify CT HW ID",
    "  -p , --pci-to-uplinks              Display uplinks by PCI address",
    "  -E , --ecn                         Uplink ECN operations",
    "  -t , --dump-ste                    Dump steering tables",
    "  -f , --file-path                   Saves steering or resource dump. max charecters is set to 200",
    "  -D , --resource-dump-segment       Dump a resource\n"
    "\t\t\t\t      'm' - show resource dump menu (compact)\n"
    "\t\t\t\t      'M' - show resource dump menu (full)\n"
    "\t\t\t\t      segmentType (hex) - dump resource to a file",
    "  -I , --resource-dump-index1       Provide resource index 1 or menu index\n",
    "  -J , --resource-dump-index2       Provide resource index 2\n",
    "  -O , --resource-dump-numobj1       Provide number of resource objects 1\n",
    "  -o , --uplink-timeouts             Get uplink timeout configs in MS",
    "  -P , --resource-dump-numobj2       Provide number of resource objects 2\n",
    "  -V , --resource-dump-vhcaid      Provide vhcaId for resource dump\n",
    "  -S , --sniffer                     Uplink Sniffer operations\n"
    "\t\t\t\t     'e' - Enable sniffer (incl. RDMA traffic)\n"
    "\t\t\t\t     'd' - Disable sniffer\n"
    "\t\t\t\t     'q' - Query sniffer status",
    "  -A , --asn-scan                    Run address sanitizer scanning\n"
    "\t\t\t\t     'x' - XML output format\n"
    "\t\t\t\t     't' - plain text output format\n",
    "  -e , --asn-stat-dump               Dump address sanitizer stat to kernel log\n"
    "\t\t\t\t     Use 0 to dump all or specify driver heap ID in hex\n",
    "  -F , --flows-stat                 Flows stat counters\n"
    "\t\t\t\t     'g' - Get uplink flows stat (plain text)\n"
    "\t\t\t\t     'x' - Get uplink flows stat (XML)\n"
    "\t\t\t\t     'c' - Clear stat counters (could be inconsistent)",
    "  -C , --cr-dump                    Dump CR data for uplink\n",
    "  -T , --fw-tracer                  FW tracer commands\n"
    "\t\t\t\t     'e' - Enable tracer for an uplink\n"
    "\t\t\t\t     'd' - Disable tracer for an uplink\n"
    "\t\t\t\t     's' - Print tracer state an uplink or all uplinks",
    "  -j , --fw-pages-stat-dump         Dump FW pages statistic to kernel log\n",
};

} // namespace

int en_mgmt_strtoint(const char *string, int *number, int base)
{
    long value = 0;
    if (convertWhole(string, &value, base) != 0) {
        return -1;
    }
    *number = low32(value);
    return 0;
}

void en_mgmt_Usage(void)
{
    for (const char *line : en_mgmt_UsageLines) {
        out_puts(line);
    }
    out_printf("  -w , --nv-config-profile         Set nvconfig profile configuration\n"
               "\t\t\t\t     Requires sbdf (see --sbdf)\n"
               "\t\t\t\t     0 - %s. %s\n"
               "\t\t\t\t     1 - %s. %s\n"
               "\t\t\t\t     2 - %s. %s\n"
               "\t\t\t\t     3 - %s. %s\n\n",
               nvConfigProfileNames[0], nvConfigProfileDescriptions[0], nvConfigProfileNames[1],
               nvConfigProfileDescriptions[1], nvConfigProfileNames[2], nvConfigProfileDescriptions[2],
               nvConfigProfileNames[3], nvConfigProfileDescriptions[3]);
    out_puts("  -x , --sbdf                      Set sbdf on which to apply nvconfig (mandatory for "
             "--nv-config-profile). fn must be 0.");
}

int en_mgmt_ValidateParamsDependencies(void)
{
    const en_mgmt_NVConfig &nv = cfg().nvConfig;
    if (nv.applyProfile && !nv.hasSbdf) {
        out_puts("ERROR: missing sbdf -x/--sbdf");
        return 1;
    }
    if (nv.hasSbdf && !nv.applyProfile) {
        out_puts("ERROR: missing profile number -w/--nv-config-profile");
        return 1;
    }
    return 0;
}

int en_mgmt_ParseArgv(int argc, char **argv)
{
    cfg().rscdump.menuIndex = -1;
    for (;;) {
        const int letter = nextOption(argc, argv, en_mgmt_Scanner.shortOptions, en_mgmt_Scanner.longOptions);
        if (letter == -1) {
            break;
        }
        const OptionRow *row = findRow(letter);
        if (row == nullptr || row->effect == nullptr) {
            en_mgmt_Usage();
            return 1;
        }
        OptionContext ctx = {optarg, argc, argv, row->letter, row->longName};
        if (row->effect(ctx) != 0) {
            return 1;
        }
    }
    if (en_mgmt_ValidateParamsDependencies() != 0) {
        return 1;
    }
    return validateDumps() != 0 ? 1 : 0;
}
