/*
 * sim_rscdump.cpp: the driver's resource dump and resource menu.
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
 *   RESOURCE_DUMP "totalSize": n   n bytes of generated data, any segment type
 *   RESOURCE_DUMP "segmentSize": n bytes per segment with totalSize (default
 *                                  and at most the tool's bufferSize)
 *   RESOURCE_DUMP "segments": [n, ...]  the sizes of the segments, any type
 *   RESOURCE_MENU "itemCount": n   the count the header reports
 *   RESOURCE_MENU "text" / "textHex" (with "textRepeat": n)  the text of a
 *                                  header or item (aim at one call with
 *                                  "sequence")
 * The records' fields are named as in the interface: segType ... moreSegs,
 * op, longFormat, param.
 */
#include <stdio.h>
#include <string.h>

#include "sim_internal.h"

namespace sim {

namespace {

typedef qirt_en_MgmtIFRscDumpConfig RscDumpConfig;
typedef qirt_en_MgmtIFRscMenuConfig RscMenuConfig;

const FieldDesc kRscDumpConfigFields[] = {
    SIM_FIELD(RscDumpConfig, segType, F_U32),      SIM_FIELD(RscDumpConfig, vhcaIdValid, F_U32),
    SIM_FIELD(RscDumpConfig, vhcaId, F_U32),       SIM_FIELD(RscDumpConfig, index1, F_U32),
    SIM_FIELD(RscDumpConfig, index2, F_U32),       SIM_FIELD(RscDumpConfig, numObj1, F_U32),
    SIM_FIELD(RscDumpConfig, numObj2, F_U32),      SIM_FIELD(RscDumpConfig, seqNum, F_U32),
    SIM_FIELD(RscDumpConfig, deviceOpaque, F_U64), SIM_FIELD(RscDumpConfig, moreSegs, F_U8),
};
const FieldDesc kRscMenuConfigFields[] = {
    SIM_FIELD(RscMenuConfig, op, F_U32),
    SIM_FIELD(RscMenuConfig, longFormat, F_U8),
    SIM_FIELD(RscMenuConfig, param, F_U32),
};

const char *const kRscDumpKeys[] = {"totalSize", "segmentSize", "segments", nullptr};
const char *const kRscMenuKeys[] = {"text", "textHex", "textRepeat", "itemCount", nullptr};

} // namespace

const FieldTable rscDumpConfigFields = fieldTable(kRscDumpConfigFields);
const FieldTable rscMenuConfigFields = fieldTable(kRscMenuConfigFields);
const ScenarioKeys rscDumpKeys = {kRscDumpKeys, nullptr};
const ScenarioKeys rscMenuKeys = {kRscMenuKeys, nullptr};

namespace {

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
    if (answerHas(call, "segments")) {
        std::vector<uint64_t> sizes;
        if (!answerSizeList(call, "segments", sizes) || sizes.empty()) {
            keyError(call, "\"segments\" must be a list of segment sizes");
        }
        plan.bySizes = true;
        for (uint64_t v : sizes) {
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

/* The text (the scenario's textRepeat times over) into the tool's block, NUL-terminated when it leaves room. */
void writeMenuText(const Call &call, qirt_en_MgmtIFStringBuffer *sb, const std::string &text)
{
    const uint64_t total = repeatedSize(text, answerTextRepeat(call));
    const uint32_t n = total < sb->bufferSize ? static_cast<uint32_t>(total) : sb->bufferSize;
    if (sb->buffer != nullptr) {
        copyRepeated(text, 0, sb->buffer, n);
        if (n < sb->bufferSize) {
            sb->buffer[n] = '\0';
        }
    }
    sb->written = n;
}

} // namespace

VMK_ReturnStatus drvResourceDump(Call &call)
{
    qirt_en_MgmtIFParam *param = paramOf(call);
    auto *config = reinterpret_cast<qirt_en_MgmtIFRscDumpConfig *>(call.parm[1]);
    auto *sb = reinterpret_cast<qirt_en_MgmtIFStringBuffer *>(call.parm[2]);
    sb->written = 0;
    const uint32_t segType = config->segType;
    const uint32_t index1 = config->index1;
    const uint32_t seq = config->seqNum;
    const uint64_t opaque = config->deviceOpaque;
    const uint32_t bufferSize = sb->bufferSize;

    const bool anyType = answerHas(call, "totalSize") || answerHas(call, "segments");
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
        writeMenuText(call, sb, answerText(call, menuHeader(longFormat)));
        menu->param = static_cast<uint32_t>(answerInt(call, "itemCount", kMenuItems));
        param->status = VMK_OK;
        return VMK_OK;
    }
    const uint32_t item = menu->param;
    if (op != QIRT_EN_MGMT_IF_RSCDUMP_MENU_ITEM || (item >= kMenuItems && !answerHasText(call))) {
        param->status = VMK_BAD_PARAM;
        return VMK_OK;
    }
    writeMenuText(call, sb, answerText(call, item < kMenuItems ? menuItem(item, longFormat) : std::string()));
    param->status = VMK_OK;
    return VMK_OK;
}

} // namespace sim
