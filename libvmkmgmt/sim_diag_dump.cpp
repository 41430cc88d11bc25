/*
 * sim_diag_dump.cpp: the driver's packet sniffer, steering dump,
 * firmware-pages statistics, resource dump and resource menu.
 *
 * Sniffer: each uplink's sniffer is off at start and keeps its state from
 * run to run (the state file, sim_state.h); enable and disable answer the
 * new state, query the current one, all in the Param status
 * (VMK_IS_ENABLED, VMK_IS_DISABLED, or VMK_NOT_SUPPORTED for an uplink
 * without a sniffer).
 *
 * Steering dump: the driver keeps each uplink's position; every call gets
 * the next piece of the dump as NUL-terminated text, and the more flag stays
 * 1 until the last piece. Pieces are produced as they are asked for, so a
 * dump of any length costs no memory. The embedded default is a short
 * steering table per uplink.
 *
 * Resource dump: the position travels in the request record (seqNum, and a
 * deviceOpaque cookie that the driver checks, so a record that does not come
 * back as the driver left it is answered VMK_BAD_PARAM). Segments hold
 * generated data that depends on the segment type, index1 and the offset;
 * the default dumps the segment types of the menu in three segments and
 * answers VMK_NOT_SUPPORTED for other types.
 *
 * Resource menu: a header (its param is the number of items) and one item
 * per call, in compact or long form, as NUL-terminated text. An item the
 * driver does not have is answered VMK_BAD_PARAM.
 *
 * Scenario keys read here (besides result, status, fields, uplinks, sequence):
 *   uplink "sniffer": "enabled" | "disabled" | "unsupported"   state at start
 *   STEERING_DUMP "text" / "textHex" (with "textRepeat": n)  the whole dump
 *   STEERING_DUMP "totalSize": n   n characters of generated steering lines
 *   STEERING_DUMP "chunkSize": n   characters per piece, 1..4096 (default
 *                                  4095; 4096 leaves no NUL in the chunk)
 *   RESOURCE_DUMP "totalSize": n   n bytes of generated data, any segment type
 *   RESOURCE_DUMP "segmentSize": n bytes per segment with totalSize (default
 *                                  and at most the tool's bufferSize)
 *   RESOURCE_DUMP "segments": [n, ...]  the sizes of the segments, any type
 *   RESOURCE_MENU "itemCount": n   the count the header reports
 *   RESOURCE_MENU "text" / "textHex" (with "textRepeat": n)  the text of a
 *                                  header or item (aim at one call with
 *                                  "sequence")
 * The records' fields are named as in the interface: morePrints (the
 * steering flag), segType ... moreSegs, op, longFormat, param.
 */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>

#include "sim_internal.h"
#include "sim_state.h"

namespace sim {

namespace {

const FieldDesc kSteeringMoreFields[] = {
    {"morePrints", 0, F_U8, 0, 0, nullptr},
};
const FieldDesc kRscDumpConfigFields[] = {
    {"segType", 0, F_U32, 0, 0, nullptr},       {"vhcaIdValid", 4, F_U32, 0, 0, nullptr},
    {"vhcaId", 8, F_U32, 0, 0, nullptr},        {"index1", 12, F_U32, 0, 0, nullptr},
    {"index2", 16, F_U32, 0, 0, nullptr},       {"numObj1", 20, F_U32, 0, 0, nullptr},
    {"numObj2", 24, F_U32, 0, 0, nullptr},      {"seqNum", 28, F_U32, 0, 0, nullptr},
    {"deviceOpaque", 32, F_U64, 0, 0, nullptr}, {"moreSegs", 40, F_U8, 0, 0, nullptr},
};
const FieldDesc kRscMenuConfigFields[] = {
    {"op", 0, F_U32, 0, 0, nullptr},
    {"longFormat", 4, F_U8, 0, 0, nullptr},
    {"param", 5, F_U32, 0, 0, nullptr},
};

} // namespace

const FieldTable steeringMoreFields = fieldTable(kSteeringMoreFields);
const FieldTable rscDumpConfigFields = fieldTable(kRscDumpConfigFields);
const FieldTable rscMenuConfigFields = fieldTable(kRscMenuConfigFields);

namespace {

/* ---- Helpers ------------------------------------------------------------- */

/* Keys every answer may hold once resolved. */
const char *const kCommonKeys[] = {"result", "status", "fields", "text", "textHex"};

/* An answer key that neither the channel nor this handler reads is a mistake in the scenario. */
void checkKeys(const Call &call, std::initializer_list<const char *> own)
{
    if (call.answer == nullptr) {
        return;
    }
    for (auto it = call.answer->begin(); it != call.answer->end(); ++it) {
        bool known = false;
        for (const char *k : kCommonKeys) {
            known = known || it.key() == k;
        }
        for (const char *k : own) {
            known = known || it.key() == k;
        }
        if (!known) {
            keyError(call, "unknown key \"" + it.key() + "\"");
        }
    }
}

bool hasKey(const Call &call, const char *key)
{
    return call.answer != nullptr && call.answer->contains(key);
}

/* A non-negative number of the answer, else dflt. */
uint64_t answerSize(const Call &call, const char *key, uint64_t dflt)
{
    if (!hasKey(call, key)) {
        return dflt;
    }
    uint64_t v = 0;
    if (!jsonToInt((*call.answer)[key], v) || static_cast<int64_t>(v) < 0) {
        keyError(call, std::string("\"") + key + "\" must be a number of 0 or more");
    }
    return v;
}

/* The answer's text, textRepeat times over. */
std::string repeatedText(const Call &call, const std::string &dflt)
{
    const std::string text = answerText(call, dflt);
    const uint64_t times = answerSize(call, "textRepeat", 1);
    std::string out;
    out.reserve(text.size() * times);
    for (uint64_t i = 0; i < times; i++) {
        out += text;
    }
    return out;
}

bool hasText(const Call &call)
{
    return hasKey(call, "text") || hasKey(call, "textHex");
}

/* ---- Sniffer ------------------------------------------------------------- */

enum SnifferState { SNIFFER_OFF, SNIFFER_ON, SNIFFER_NONE };
enum SnifferAction { SNIFFER_DO_ENABLE, SNIFFER_DO_DISABLE, SNIFFER_DO_QUERY };

SnifferState initialSnifferState(const Call &call)
{
    const json *extra = call.uplink->extra;
    if (extra == nullptr || !extra->contains("sniffer")) {
        return SNIFFER_OFF;
    }
    const json &v = (*extra)["sniffer"];
    static const struct {
        const char *name;
        SnifferState state;
    } kNames[] = {{"disabled", SNIFFER_OFF}, {"enabled", SNIFFER_ON}, {"unsupported", SNIFFER_NONE}};
    for (const auto &n : kNames) {
        if (v.is_string() && v.get<std::string>() == n.name) {
            return n.state;
        }
    }
    keyError(call,
             "uplink " + call.uplink->name + ": \"sniffer\" must be \"enabled\", \"disabled\" or \"unsupported\"");
}

/* The state kept from earlier runs, else the state at start; an uplink without a sniffer stays without. */
SnifferState keptSnifferState(const Call &call)
{
    const SnifferState start = initialSnifferState(call);
    const json *kept = start == SNIFFER_NONE ? nullptr : state::get(call.uplink->name, "sniffer");
    if (kept == nullptr) {
        return start;
    }
    if (*kept == "enabled") {
        return SNIFFER_ON;
    }
    if (*kept == "disabled") {
        return SNIFFER_OFF;
    }
    state::badValue(call.uplink->name, "sniffer");
}

VMK_ReturnStatus snifferAnswer(Call &call, SnifferAction action)
{
    checkKeys(call, {});
    qirt_en_MgmtIFParam *param = paramOf(call);
    if (servedUplink(call) == nullptr) {
        return VMK_OK;
    }
    static std::map<std::string, SnifferState> states;
    auto it = states.find(call.uplink->name);
    if (it == states.end()) {
        it = states.emplace(call.uplink->name, keptSnifferState(call)).first;
    }
    if (it->second == SNIFFER_NONE) {
        param->status = VMK_NOT_SUPPORTED;
        return VMK_OK;
    }
    const SnifferState before = it->second;
    if (action == SNIFFER_DO_ENABLE) {
        it->second = SNIFFER_ON;
    } else if (action == SNIFFER_DO_DISABLE) {
        it->second = SNIFFER_OFF;
    }
    if (it->second != before) {
        state::put(call.uplink->name, "sniffer", it->second == SNIFFER_ON ? "enabled" : "disabled");
    }
    param->status = it->second == SNIFFER_ON ? VMK_IS_ENABLED : VMK_IS_DISABLED;
    return VMK_OK;
}

/* ---- Steering dump ------------------------------------------------------- */

constexpr uint32_t kChunkSize = QIRT_EN_MGMTIF_STEERING_CHUNK_SIZE;
constexpr size_t kLineWidth = 72;

/* Line k of a generated steering dump: always kLineWidth characters, the last a line feed. */
void steeringLine(uint64_t k, char line[kLineWidth + 1])
{
    /* Formatted by hand: a generated dump of a gigabyte has fifteen million lines. */
    static const char kTemplate[] = "00000000  FTE ft 0x0000 group 0x00 dmac 0c:42:a1:00:00:00 -> TIR 0x0000";
    static const char kDigits[] = "0123456789abcdef";
    const unsigned low = static_cast<unsigned>(k);
    const struct {
        size_t at;
        int digits;
        unsigned value;
    } fields[] = {
        {0, 8, low},
        {19, 4, 0x10 + ((low >> 12) & 0xfff)},
        {32, 2, (low >> 6) & 0xff},
        {49, 2, (low >> 16) & 0xff},
        {52, 2, (low >> 8) & 0xff},
        {55, 2, low & 0xff},
        {67, 4, 0x0800 + (low & 0x3ff)},
    };
    memcpy(line, kTemplate, sizeof(kTemplate) - 1);
    for (const auto &f : fields) {
        unsigned v = f.value;
        for (int i = f.digits - 1; i >= 0; i--) {
            line[f.at + static_cast<size_t>(i)] = kDigits[v & 0xf];
            v >>= 4;
        }
    }
    for (size_t i = sizeof(kTemplate) - 1; i < kLineWidth - 1; i++) {
        line[i] = ' ';
    }
    line[kLineWidth - 1] = '\n';
    line[kLineWidth] = '\0';
}

/* Copies len characters of the generated dump from offset. */
void generatedSteering(uint64_t offset, char *out, size_t len)
{
    char line[kLineWidth + 1];
    while (len > 0) {
        const uint64_t k = offset / kLineWidth;
        const size_t col = static_cast<size_t>(offset % kLineWidth);
        steeringLine(k, line);
        const size_t n = len < kLineWidth - col ? len : kLineWidth - col;
        memcpy(out, line + col, n);
        out += n;
        len -= n;
        offset += n;
    }
}

std::string defaultSteering(const Uplink &u)
{
    const unsigned i = u.index;
    std::string t;
    t += fmt("Steering tables of %s (%04x:%02x:%02x.%x)\n", u.name.c_str(), u.pci.seg, u.pci.bus, u.pci.dev, u.pci.fn);
    t += fmt("FT 0x%x level 0 type NIC_RX max_fte 512 groups 3\n", 0x10 + i);
    t += "  FG 0x1 fte 0-255 match outer.dmac\n";
    t += fmt("    FTE 0x0 dmac %s -> TIR 0x%x\n", portMacText(u).c_str(), 0x800 + 0x10 * i);
    t += "    FTE 0x1 dmac ff:ff:ff:ff:ff:ff -> TIR 0x800\n";
    t += "  FG 0x2 fte 256-383 match outer.ethertype outer.ip_protocol\n";
    t += fmt("    FTE 0x100 ethertype 0x8915 -> FT 0x%x (RDMA)\n", 0x20 + i);
    t += "  FG 0x3 fte 384-511 match none\n";
    t += "    FTE 0x180 miss -> VPORT 0x0\n";
    t += fmt("FT 0x%x level 1 type NIC_RX max_fte 64 groups 1\n", 0x20 + i);
    t += "  FG 0x1 fte 0-63 match outer.udp_dport\n";
    t += fmt("    FTE 0x0 udp_dport 4791 -> TIR 0x%x\n", 0x900 + 0x10 * i);
    t += fmt("FT 0x%x level 0 type NIC_TX max_fte 16 groups 1\n", 0x30 + i);
    t += "  FG 0x1 fte 0-15 match none\n";
    t += "    FTE 0x0 miss -> WIRE\n";
    return t;
}

/* ---- Resource dump ------------------------------------------------------- */

struct MenuItem {
    uint32_t segType;
    const char *name;
    const char *index1;
    const char *numObj1;
    const char *index2;
    const char *numObj2;
};

const MenuItem kMenu[] = {
    {0x1000, "HW_SQ_CONTEXT", "<SQ number>", "<SQs, 1-64>", "-", "-"},
    {0x1001, "HW_RQ_CONTEXT", "<RQ number>", "<RQs, 1-64>", "-", "-"},
    {0x1002, "HW_CQ_CONTEXT", "<CQ number>", "<CQs, 1-64>", "-", "-"},
    {0x1003, "HW_EQ_CONTEXT", "<EQ number>", "<EQs, 1-16>", "-", "-"},
    {0x1010, "HW_MKEY_TABLE", "<mkey index>", "<mkeys, 1-256>", "-", "-"},
    {0x1020, "FLOW_TABLE", "<table id>", "-", "<group id>", "<groups, 1-32>"},
    {0x1100, "FW_TRACE_BUFFER", "-", "-", "-", "-"},
    {0x1200, "PCI_CONFIG_SPACE", "-", "-", "-", "-"},
};
constexpr uint32_t kMenuItems = sizeof(kMenu) / sizeof(kMenu[0]);

const MenuItem *menuItemOf(uint32_t segType)
{
    for (const MenuItem &m : kMenu) {
        if (m.segType == segType) {
            return &m;
        }
    }
    return nullptr;
}

/* The device's continuation cookie for a position of a dump of one segment type. */
uint64_t rscCookie(uint32_t segType, uint64_t offset)
{
    return (0xb7ull << 56) | (static_cast<uint64_t>(segType & 0xffff) << 40) | (offset & ((1ull << 40) - 1));
}

/* Generated dump data: every 32-bit word depends on the segment type, index1 and its place. */
const uint32_t kRscMultiplier = 0x9e3779b1u;

uint32_t rscWord(uint32_t low, uint32_t seed)
{
    /* Cheap enough that the driver's side never slows a dump down: one multiply, two xors, a shift. */
    uint32_t x = (low * kRscMultiplier) ^ seed;
    x ^= x >> 16;
    return x;
}

void generatedRsc(uint32_t segType, uint32_t index1, uint64_t offset, uint8_t *out, size_t len)
{
    /* One hash per word, not per byte; whole words are stored at once. */
    const uint32_t seed = (segType * 0x85ebca6bu) ^ (index1 * 0xc2b2ae35u);
    size_t i = 0;
    while (i < len) {
        const uint64_t at = offset + i;
        const uint64_t word = at / 4;
        if (at % 4 == 0 && len - i >= 4 && (word >> 32) == 0) {
            /* A run of whole words below 2^32, where word ^ (word >> 32) is the word itself. */
            const uint64_t last = (offset + len) / 4 - 1;
            const size_t words = static_cast<size_t>(((last >> 32) == 0 ? last : 0xffffffffu) - word + 1);
            /*
             * rscWord of consecutive words: the product grows by the multiplier from one word to the
             * next, so the loop adds instead of multiplying, and compiles to vector code.
             */
            uint32_t product = static_cast<uint32_t>(word) * kRscMultiplier;
            uint8_t *const run = out + i;
            for (size_t k = 0; k < words; k++, product += kRscMultiplier) {
                uint32_t x = product ^ seed;
                x ^= x >> 16;
                memcpy(run + 4 * k, &x, sizeof(x));
            }
            i += 4 * words;
            continue;
        }
        const uint32_t x = rscWord(static_cast<uint32_t>(word ^ (word >> 32)), seed);
        for (uint64_t b = at % 4; b < 4 && i < len; b++, i++) {
            out[i] = static_cast<uint8_t>(x >> (8 * b));
        }
    }
}

/* How the driver cuts one dump into segments. */
struct RscPlan {
    bool bySizes;                /* the scenario's "segments" */
    std::vector<uint64_t> sizes; /* bySizes: each cut to the tool's block */
    uint64_t total;              /* otherwise: the dump's size */
    uint64_t segmentSize;        /* and the size of every segment but the last */
};

RscPlan rscPlan(const Call &call, const Uplink &u, uint32_t segType, uint32_t bufferSize)
{
    RscPlan plan;
    plan.bySizes = false;
    plan.total = 2 * 4096 + 96 * (1 + (segType & 0x7)) + 32 * u.index;
    plan.total = answerSize(call, "totalSize", plan.total);
    plan.segmentSize = answerSize(call, "segmentSize", bufferSize);
    if (plan.segmentSize == 0 || plan.segmentSize > bufferSize) {
        plan.segmentSize = bufferSize;
    }
    if (hasKey(call, "segments")) {
        const json &list = (*call.answer)["segments"];
        if (!list.is_array() || list.empty()) {
            keyError(call, "\"segments\" must be a list of segment sizes");
        }
        plan.bySizes = true;
        for (const json &s : list) {
            uint64_t v = 0;
            if (!jsonToInt(s, v) || static_cast<int64_t>(v) < 0) {
                keyError(call, "\"segments\" must be a list of segment sizes");
            }
            plan.sizes.push_back(v < bufferSize ? v : bufferSize);
        }
    }
    return plan;
}

/* Where segment seq starts and how long it is; false when the dump has no such segment. */
bool rscSegment(const RscPlan &plan, uint32_t seq, uint64_t &offset, uint64_t &len, bool &more)
{
    if (plan.bySizes) {
        if (seq >= plan.sizes.size()) {
            return false;
        }
        offset = 0;
        for (uint32_t i = 0; i < seq; i++) {
            offset += plan.sizes[i];
        }
        len = plan.sizes[seq];
        more = seq + 1 < plan.sizes.size();
        return true;
    }
    offset = static_cast<uint64_t>(seq) * plan.segmentSize;
    if (offset > plan.total || (offset == plan.total && seq != 0)) {
        return false;
    }
    const uint64_t left = plan.total - offset;
    len = left < plan.segmentSize ? left : plan.segmentSize;
    more = offset + len < plan.total;
    return true;
}

/* ---- Resource menu ------------------------------------------------------- */

std::string menuHeader(bool longFormat)
{
    if (!longFormat) {
        return "Idx  SegType  Name";
    }
    return "Idx  SegType  Name              Index1          NumObj1          Index2       NumObj2";
}

std::string menuItem(uint32_t i, bool longFormat)
{
    const MenuItem &m = kMenu[i];
    if (!longFormat) {
        return fmt("%3u  0x%04x   %s", i, m.segType, m.name);
    }
    return fmt("%3u  0x%04x   %-16s  %-14s  %-15s  %-11s  %s", i, m.segType, m.name, m.index1, m.numObj1, m.index2,
               m.numObj2);
}

/* A text into the tool's block, NUL-terminated when it leaves room; written counts the text. */
void writeMenuText(qirt_en_MgmtIFStringBuffer *sb, const std::string &text)
{
    writeToolBuffer(sb, text.c_str(), text.size() + 1);
    if (sb->written > text.size()) {
        sb->written = static_cast<uint32_t>(text.size());
    }
}

} // namespace

VMK_ReturnStatus drvSnifferEnable(Call &call)
{
    return snifferAnswer(call, SNIFFER_DO_ENABLE);
}

VMK_ReturnStatus drvSnifferQuery(Call &call)
{
    return snifferAnswer(call, SNIFFER_DO_QUERY);
}

VMK_ReturnStatus drvSnifferDisable(Call &call)
{
    return snifferAnswer(call, SNIFFER_DO_DISABLE);
}

VMK_ReturnStatus drvSteeringDump(Call &call)
{
    checkKeys(call, {"textRepeat", "totalSize", "chunkSize"});
    qirt_en_MgmtIFParam *param = paramOf(call);
    char *chunk = reinterpret_cast<char *>(call.parm[1]);
    uint8_t *more = call.parm[2];
    if (call.uplink == nullptr) {
        param->status = VMK_NOT_FOUND;
        *more = 0;
        return VMK_OK;
    }
    uint64_t piece = answerSize(call, "chunkSize", kChunkSize - 1);
    if (piece == 0 || piece > kChunkSize) {
        keyError(call, "\"chunkSize\" must be 1 to 4096");
    }

    static std::map<std::string, uint64_t> positions;
    uint64_t &position = positions[call.uplink->name];
    uint64_t total = 0;
    std::string text;
    const bool generated = !hasText(call) && hasKey(call, "totalSize");
    if (generated) {
        total = answerSize(call, "totalSize", 0);
    } else {
        text = hasText(call) ? repeatedText(call, std::string()) : defaultSteering(*call.uplink);
        total = text.size();
    }
    if (position > total) {
        position = 0;
    }
    const uint64_t left = total - position;
    const size_t n = static_cast<size_t>(left < piece ? left : piece);
    if (generated) {
        generatedSteering(position, chunk, n);
    } else {
        memcpy(chunk, text.data() + position, n);
    }
    if (n < kChunkSize) {
        chunk[n] = '\0';
    }
    position += n;
    *more = position < total ? 1 : 0;
    if (*more == 0) {
        position = 0;
    }
    param->status = VMK_OK;
    return VMK_OK;
}

VMK_ReturnStatus drvFwPagesStatDump(Call &call)
{
    checkKeys(call, {});
    paramOf(call)->status = call.uplink != nullptr ? VMK_OK : VMK_NOT_FOUND;
    return VMK_OK;
}

VMK_ReturnStatus drvResourceDump(Call &call)
{
    checkKeys(call, {"totalSize", "segmentSize", "segments"});
    qirt_en_MgmtIFParam *param = paramOf(call);
    auto *config = reinterpret_cast<qirt_en_MgmtIFRscDumpConfig *>(call.parm[1]);
    auto *sb = reinterpret_cast<qirt_en_MgmtIFStringBuffer *>(call.parm[2]);
    sb->written = 0;
    const uint32_t segType = config->segType;
    const uint32_t index1 = config->index1;
    const uint32_t seq = config->seqNum;
    const uint64_t opaque = config->deviceOpaque;
    const uint32_t bufferSize = sb->bufferSize;

    const bool anyType = hasKey(call, "totalSize") || hasKey(call, "segments");
    if (call.uplink == nullptr) {
        param->status = VMK_NOT_FOUND;
        config->moreSegs = 0;
        return VMK_OK;
    }
    if ((!anyType && menuItemOf(segType) == nullptr) || bufferSize == 0 || sb->buffer == nullptr) {
        param->status = bufferSize == 0 || sb->buffer == nullptr ? VMK_BAD_PARAM : VMK_NOT_SUPPORTED;
        config->moreSegs = 0;
        return VMK_OK;
    }
    const RscPlan plan = rscPlan(call, *call.uplink, segType, bufferSize);
    uint64_t offset = 0;
    uint64_t len = 0;
    bool more = false;
    const bool fresh = seq == 0 && opaque == 0;
    if (!rscSegment(plan, seq, offset, len, more) || (!fresh && opaque != rscCookie(segType, offset))) {
        /* Not a position this device gave out. */
        param->status = VMK_BAD_PARAM;
        config->moreSegs = 0;
        return VMK_OK;
    }
    /* Straight into the tool's block, never past its size. */
    const uint32_t fill = len < bufferSize ? static_cast<uint32_t>(len) : bufferSize;
    generatedRsc(segType, index1, offset, reinterpret_cast<uint8_t *>(sb->buffer), fill);
    sb->written = fill;
    config->seqNum = seq + 1;
    config->deviceOpaque = rscCookie(segType, offset + len);
    config->moreSegs = more ? 1 : 0;
    param->status = VMK_OK;
    return VMK_OK;
}

VMK_ReturnStatus drvResourceMenu(Call &call)
{
    checkKeys(call, {"textRepeat", "itemCount"});
    qirt_en_MgmtIFParam *param = paramOf(call);
    auto *menu = reinterpret_cast<qirt_en_MgmtIFRscMenuConfig *>(call.parm[1]);
    auto *sb = reinterpret_cast<qirt_en_MgmtIFStringBuffer *>(call.parm[2]);
    const uint32_t op = menu->op;
    const bool longFormat = menu->longFormat != 0;
    sb->written = 0;
    if (servedUplink(call) == nullptr) {
        return VMK_OK;
    }
    if (op == QIRT_EN_MGMT_IF_RSCDUMP_MENU_HEADER) {
        writeMenuText(sb, repeatedText(call, menuHeader(longFormat)));
        menu->param = static_cast<uint32_t>(answerInt(call, "itemCount", kMenuItems));
        param->status = VMK_OK;
        return VMK_OK;
    }
    const uint32_t item = menu->param;
    if (op != QIRT_EN_MGMT_IF_RSCDUMP_MENU_ITEM || (item >= kMenuItems && !hasText(call))) {
        param->status = VMK_BAD_PARAM;
        return VMK_OK;
    }
    writeMenuText(sb, repeatedText(call, item < kMenuItems ? menuItem(item, longFormat) : std::string()));
    param->status = VMK_OK;
    return VMK_OK;
}

} // namespace sim
