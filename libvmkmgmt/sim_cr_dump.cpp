/*
 * sim_cr_dump.cpp: the CR space of an uplink, as the driver dumps it.
 *
 * The size query (no arrays) answers the size of the CR space; the dump
 * fills at most dataBytes of each of the tool's two arrays, offsets and
 * their values, and reports as writtenSize the whole words it wrote. A
 * request for an uplink the driver does not list answers VMK_NOT_FOUND in
 * the Param record's status.
 *
 * Scenario keys besides the common ones:
 *   CR_DUMP answer "crSize": bytes of the uplink's CR space (default 128)
 *   CR_DUMP answer "crBase": the first offset of the dump (default 0)
 */
#include <string.h>

#include "sim_driver.h"

namespace sim {

namespace {

typedef qirt_en_MgmtIFCrDumpOut CrDumpOut;

/* The two array addresses are the tool's and cannot be set by a scenario. */
const FieldDesc kCrDumpOutFields[] = {
    SIM_FIELD(CrDumpOut, totalSize, F_U32),
    SIM_FIELD(CrDumpOut, writtenSize, F_U32),
    SIM_FIELD(CrDumpOut, dataBytes, F_U32),
};

const char *const kCrDumpKeys[] = {"crSize", "crBase", nullptr};

/* A register value that looks like one and stays the same from run to run. */
uint32_t crValue(unsigned uplinkIndex, uint32_t offset)
{
    uint32_t x = offset * 2654435761u ^ (uplinkIndex + 1) * 0x9e3779b9u;
    x ^= x >> 15;
    x *= 0x2c1b3c6du;
    x ^= x >> 12;
    /* Most registers hold small fields: keep some words sparse. */
    return (offset & 0x8) != 0 ? (x & 0x0000ffffu) : x;
}

} // namespace

const FieldTable crDumpOutFields = fieldTable(kCrDumpOutFields);
const ScenarioKeys crDumpKeys = {kCrDumpKeys, nullptr};

VMK_ReturnStatus drvCrDump(Call &call)
{
    qirt_en_MgmtIFParam *param = paramOf(call);
    auto *dump = reinterpret_cast<qirt_en_MgmtIFCrDumpOut *>(call.parm[1]);
    if (servedUplink(call) == nullptr) {
        return VMK_OK;
    }
    const uint32_t crSize = static_cast<uint32_t>(answerInt(call, "crSize", 128));
    const uint32_t crBase = static_cast<uint32_t>(answerInt(call, "crBase", 0));
    const uint32_t capacity = dump->dataBytes;
    uint8_t *data = reinterpret_cast<uint8_t *>(dump->data);
    uint8_t *offsets = reinterpret_cast<uint8_t *>(dump->offsets);
    dump->totalSize = crSize;
    dump->writtenSize = 0;
    param->status = VMK_OK;
    if (capacity == 0 || data == nullptr || offsets == nullptr) {
        return VMK_OK; /* the size query */
    }
    const uint32_t bytes = crSize < capacity ? crSize : capacity;
    const uint32_t words = bytes / 4;
    for (uint32_t w = 0; w < words; w++) {
        const uint32_t offset = crBase + w * 4;
        const uint32_t value = crValue(call.uplink->index, offset);
        memcpy(offsets + w * 4, &offset, sizeof(offset));
        memcpy(data + w * 4, &value, sizeof(value));
    }
    dump->writtenSize = words * 4;
    return VMK_OK;
}

} // namespace sim
