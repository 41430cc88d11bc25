/*
 * sim_hostile.cpp: the hostile driver (see sim_hostile.h), for fuzzing the
 * tool with every answer a driver could give.
 *
 * The script is read in call order. For every invocation:
 *
 *   - a callback already called SIM_HOSTILE_MAX_CALLS_PER_CALLBACK times in
 *     this run fails with VMK_FAILURE, reading nothing: this is what ends
 *     the loops that only the driver ends (buffer growth, chunks, segments);
 *   - with the script used up, the driver answers honestly;
 *   - otherwise one action byte A, after the honest handler ran:
 *       A & 3 == 0  the honest answer;
 *       A & 3 == 1  the invocation fails with kResults[(A >> 2) % 8]; nothing
 *                   is copied back;
 *       A & 3 == 2  the honest answer with another verdict (below);
 *       A & 3 == 3  every OUT and INOUT parameter, in order, gets one edit
 *                   byte E (below); then, when A & 4, another verdict.
 *     With 2 and 3 the invocation succeeds.
 *
 * A verdict is written where the callback carries its status: with A & 0x20
 * the next 4 script bytes (any value), else kStatuses[(A >> 2) & 7].
 *
 * E for a record:
 *   E & 3 == 0  kept;
 *   E & 3 == 1  1 + ((E >> 2) & 15) patches, each an offset (2 bytes, 3 for
 *               records above 65535 bytes, little-endian, modulo the size), a
 *               byte L and 1 + (L & 7) bytes put there (cut at the end);
 *   E & 3 == 2  the record's bytes from its start, as many as the script has;
 *   E & 3 == 3  every byte of the record set to the next script byte (0xff
 *               everywhere: no terminator, every count at its largest).
 *
 * E for a string-buffer descriptor (qirt_en_MgmtIFStringBuffer):
 *   E & 2       the whole block filled with the next script byte, written =
 *               bufferSize;
 *   E & 1       text: a length (2 bytes, little-endian) and that many script
 *               bytes (as many as there are), put at the start of the block,
 *               at most bufferSize of them; written = what was put there;
 *   E & 4       written = the next 4 script bytes, whatever bufferSize is;
 *   E & 8       buffer = the tool's block moved by a signed offset (the next
 *               2 script bytes, little-endian): a pointer near the block;
 *   E & 16      bufferSize = the next 4 script bytes;
 *   E & 32      buffer = the next 8 script bytes (null too), after E & 8.
 * The edits of the text (E & 1, E & 2) only ever land within bufferSize
 * bytes of the block the tool described in this call, whatever goes back.
 * The descriptor that goes back is the driver's to make up: a tool that
 * sent it back unchanged on its next call (the resource dump and menu call
 * the driver repeatedly with one record) would have the platform write the
 * next answer wherever it points, which the address sanitizer reports.
 * The CR dump's record also carries the addresses of the tool's two arrays;
 * those are bytes like any other here: the tool sets them before each call
 * and never reads them back.
 */
#include "sim_hostile.h"

#include <string.h>

#include <map>

#include "sim_internal.h"

namespace sim {

namespace {

const VMK_ReturnStatus kResults[8] = {
    VMK_FAILURE,        VMK_NOT_SUPPORTED, VMK_LIMIT_EXCEEDED,  VMK_BAD_PARAM,
    VMK_INVALID_HANDLE, VMK_NOT_FOUND,     VMK_NOT_INITIALIZED, static_cast<VMK_ReturnStatus>(0xffffffffu),
};

const uint32_t kStatuses[8] = {
    VMK_OK, VMK_LIMIT_EXCEEDED, VMK_NOT_SUPPORTED, VMK_IS_ENABLED, VMK_IS_DISABLED, VMK_FAILURE, 1, 0xffffffffu,
};

struct Script {
    bool armed = false;
    const uint8_t *data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    std::map<uint64_t, unsigned> calls; /* per callback id, this run */

    bool empty() const
    {
        return pos >= size;
    }
    uint8_t byte()
    {
        return pos < size ? data[pos++] : 0;
    }
    uint32_t le(unsigned n)
    {
        uint32_t v = 0;
        for (unsigned i = 0; i < n; i++) {
            v |= static_cast<uint32_t>(byte()) << (8 * i);
        }
        return v;
    }
    /* Copies up to n script bytes to dst; returns how many there were. */
    size_t take(uint8_t *dst, size_t n)
    {
        const size_t avail = size - (pos < size ? pos : size);
        const size_t k = n < avail ? n : avail;
        if (k != 0) {
            memcpy(dst, data + pos, k);
        }
        pos += k;
        return k;
    }
};

Script &script()
{
    static Script s;
    return s;
}

void editRecord(Script &s, uint8_t *rec, uint32_t size)
{
    const uint8_t e = s.byte();
    switch (e & 3) {
    case 1: {
        const unsigned patches = 1 + ((e >> 2) & 15);
        for (unsigned i = 0; i < patches && !s.empty(); i++) {
            const uint32_t at = s.le(size > 0xffff ? 3 : 2) % size;
            const uint32_t len = 1 + (s.byte() & 7);
            const uint32_t room = size - at;
            s.take(rec + at, len < room ? len : room);
        }
        break;
    }
    case 2:
        s.take(rec, size);
        break;
    case 3:
        memset(rec, s.byte(), size);
        break;
    default:
        break;
    }
}

void editStringBuffer(Script &s, qirt_en_MgmtIFStringBuffer *copy, const qirt_en_MgmtIFStringBuffer &sent)
{
    const uint8_t e = s.byte();
    uint8_t *block = reinterpret_cast<uint8_t *>(sent.buffer);
    const uint32_t room = sent.bufferSize;
    uint32_t written = copy->written;
    if ((e & 2) != 0 && block != nullptr) {
        memset(block, s.byte(), room);
        written = room;
    }
    if ((e & 1) != 0 && block != nullptr) {
        const uint32_t len = s.le(2);
        written = static_cast<uint32_t>(s.take(block, len < room ? len : room));
        if (len > room) {
            /* The rest of the text does not fit: skip it in the script. */
            s.pos += len - room;
        }
    }
    if ((e & 4) != 0) {
        written = s.le(4);
    }
    char *buffer = sent.buffer;
    uint32_t bufferSize = sent.bufferSize;
    if ((e & 8) != 0) {
        const int16_t offset = static_cast<int16_t>(s.le(2));
        buffer = reinterpret_cast<char *>(reinterpret_cast<uintptr_t>(buffer) + static_cast<uintptr_t>(offset));
    }
    if ((e & 16) != 0) {
        bufferSize = s.le(4);
    }
    if ((e & 32) != 0) {
        const uint64_t address = s.le(4) | static_cast<uint64_t>(s.le(4)) << 32;
        buffer = reinterpret_cast<char *>(static_cast<uintptr_t>(address));
    }
    copy->buffer = buffer;
    copy->bufferSize = bufferSize;
    copy->written = written;
}

void setVerdict(Script &s, const DriverCallback &cb, Call &call, uint8_t action)
{
    const uint32_t status = (action & 0x20) != 0 ? s.le(4) : kStatuses[(action >> 2) & 7];
    if (cb.statusParam >= 0) {
        memcpy(call.parm[cb.statusParam] + cb.statusOffset, &status, sizeof(status));
    }
}

} // namespace

bool hostileActive()
{
    return script().armed;
}

VMK_ReturnStatus hostileAnswer(const DriverCallback &cb, Call &call, void *const toolParms[], VMK_ReturnStatus rc)
{
    Script &s = script();
    if (++s.calls[cb.id] > SIM_HOSTILE_MAX_CALLS_PER_CALLBACK) {
        return VMK_FAILURE;
    }
    if (s.empty()) {
        return rc;
    }
    const uint8_t action = s.byte();
    switch (action & 3) {
    case 1:
        return kResults[(action >> 2) % 8];
    case 2:
        setVerdict(s, cb, call, action);
        return VMK_OK;
    case 3:
        for (int p = 0; p < cb.numParms; p++) {
            if (cb.parmTypes[p] == VMK_MGMT_PARMTYPE_IN) {
                continue;
            }
            if (cb.fields[p] == &stringBufferFields) {
                qirt_en_MgmtIFStringBuffer sent;
                memcpy(&sent, toolParms[p], sizeof(sent));
                qirt_en_MgmtIFStringBuffer copy;
                memcpy(&copy, call.parm[p], sizeof(copy));
                editStringBuffer(s, &copy, sent);
                memcpy(call.parm[p], &copy, sizeof(copy));
            } else {
                editRecord(s, call.parm[p], call.size[p]);
            }
        }
        if ((action & 4) != 0) {
            setVerdict(s, cb, call, action);
        }
        return VMK_OK;
    default:
        return rc;
    }
}

} // namespace sim

extern "C" VMKMGMT_EXPORT void sim_SetHostileInput(const uint8_t *data, size_t size)
{
    sim::Script &s = sim::script();
    s.armed = data != nullptr;
    s.data = data;
    s.size = data != nullptr ? size : 0;
    s.pos = 0;
    s.calls.clear();
}
