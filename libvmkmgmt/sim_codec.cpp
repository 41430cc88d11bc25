/*
 * sim_codec.cpp: the codec between the scenario's and the state file's JSON
 * and the driver's records: numbers of a given width, character and byte
 * arrays, lists of numbers and of records, each field by its table's name;
 * and the library's one hexadecimal codec (byte arrays, "textHex", the
 * state file's bytes, the request log).
 */
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <nlohmann/json.hpp>

#include "sim_internal.h"

namespace sim {

/* ---- Texts --------------------------------------------------------------- */

json parseJson(const std::string &text)
{
    // Throws json::parse_error on malformed text, so a caller with untrusted input has to catch
    // it.
    return json::parse(text);
}

std::string jsonText(const json &value, int indent)
{
    // A negative indent gives one line. With the default handler dump() throws on a string that is
    // not valid UTF-8; utf8Text() makes such a text fit first.
    return value.dump(indent);
}

std::string utf8Text(const std::string &text)
{
    // Dumping with the replace handler turns each invalid sequence into U+FFFD, and parsing the
    // result back undoes the quoting and escapes, leaving a plain valid string.
    return parseJson(json(text).dump(-1, ' ', false, json::error_handler_t::replace)).get<std::string>();
}

/* ---- Hexadecimal --------------------------------------------------------- */

namespace {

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

} // namespace

std::string hexText(const void *data, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    const uint8_t *bytes = static_cast<const uint8_t *>(data);
    std::string hex;
    hex.reserve(size * 2);
    for (size_t i = 0; i < size; i++) {
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 0xf];
    }
    return hex;
}

// Blanks and colons are skipped anywhere, even between the two digits of a byte. On false, bytes
// keeps what was decoded so far: "0a:ff 1" fails with two bytes in it.
bool hexToBytes(const std::string &hex, std::string &bytes)
{
    bytes.clear();
    // Holds the first digit of a byte until its second arrives; -1 means none is waiting.
    int high = -1;
    for (char ch : hex) {
        if (ch == ' ' || ch == ':') {
            continue;
        }
        const int digit = hexDigit(ch);
        if (digit < 0) {
            return false;
        }
        if (high < 0) {
            high = digit;
        } else {
            bytes += static_cast<char>(high << 4 | digit);
            high = -1;
        }
    }
    // A digit still waiting means an odd number of digits.
    return high < 0;
}

/* ---- Numbers ------------------------------------------------------------- */

bool jsonToInt(const json &value, uint64_t &out)
{
    // Must come before the integer test, which is true for unsigned numbers too: values above
    // INT64_MAX would be read as signed there.
    if (value.is_number_unsigned()) {
        out = value.get<uint64_t>();
        return true;
    }
    if (value.is_number_integer()) {
        // Negative numbers travel as two's complement: -1 becomes 0xffffffffffffffff. Fractions
        // match no branch and are refused.
        out = static_cast<uint64_t>(value.get<int64_t>());
        return true;
    }
    if (value.is_boolean()) {
        out = value.get<bool>() ? 1 : 0;
        return true;
    }
    if (value.is_string()) {
        const std::string s = value.get<std::string>();
        char *end = nullptr;
        // strtoll and strtoull set errno on overflow but never clear it, so an old ERANGE would
        // fail a good number.
        errno = 0;
        // strtoull accepts a minus sign and wraps the result, so negative texts go through strtoll
        // for its range check. Base 0 lets the prefix choose: "0x10" is 16, "010" is 8.
        if (!s.empty() && s[0] == '-') {
            out = static_cast<uint64_t>(strtoll(s.c_str(), &end, 0));
        } else {
            out = strtoull(s.c_str(), &end, 0);
        }
        // An empty text leaves end at the terminator and would pass as 0, hence its own test. On
        // false, out may already have been written.
        return !s.empty() && *end == '\0' && errno == 0;
    }
    return false;
}

// Tells how to read the 64 bits from jsonToInt(), where -1 and the largest unsigned number look
// the same.
bool jsonNegative(const json &value)
{
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        return value.get<int64_t>() < 0;
    }
    return value.is_string() && !value.get_ref<const std::string &>().empty() &&
           value.get_ref<const std::string &>()[0] == '-';
}

bool jsonToIntOfWidth(const json &value, uint32_t width, uint64_t &out)
{
    uint64_t v = 0;
    if (!jsonToInt(value, v)) {
        return false;
    }
    // Eight bytes hold whatever jsonToInt() gives, and shifting a 64-bit value by 64 would be
    // undefined.
    if (width < sizeof(v)) {
        const uint32_t bits = 8 * width;
        // Signed and unsigned fields share one rule: the signed minimum up to the unsigned
        // maximum. For width 1, -128 and 255 pass, -129 fails, and 256 fails because 256 >> 8 is
        // 1.
        const bool fits = jsonNegative(value) ? static_cast<int64_t>(v) >= -(INT64_C(1) << (bits - 1)) : v >> bits == 0;
        if (!fits) {
            return false;
        }
    }
    // Written only on success, so a caller's default survives a refused value.
    out = v;
    return true;
}

bool jsonToWord(const json &value, uint32_t &out)
{
    uint64_t v = 0;
    if (!jsonToIntOfWidth(value, sizeof(out), v)) {
        return false;
    }
    out = static_cast<uint32_t>(v);
    return true;
}

namespace {
// Inclusive limit, used by both the check and the message so that they agree.
const uint64_t kTextRepeatMax = 0x100000000ull;
} // namespace

std::string textRepeatRule()
{
    return "\"textRepeat\" must be a number from 0 to " + std::to_string(kTextRepeatMax);
}

bool textRepeatValue(const json &value, uint64_t &out)
{
    uint64_t v = 0;
    /* A negative number's two's complement is above the most. */
    if (!jsonToInt(value, v) || v > kTextRepeatMax) {
        return false;
    }
    out = v;
    return true;
}

/* ---- Records from JSON --------------------------------------------------- */

namespace {

bool storeInt(uint8_t *at, uint32_t width, const json &value)
{
    uint64_t v = 0;
    if (!jsonToIntOfWidth(value, width, v)) {
        return false;
    }
    // Copies the low bytes: -2 in a two-byte field is stored as fe ff.
    memcpy(at, &v, width); /* little-endian host */
    return true;
}

bool storeChars(uint8_t *at, uint32_t size, const json &value, bool hex)
{
    std::string bytes;
    if (value.is_string()) {
        const std::string text = value.get<std::string>();
        if (!hex) {
            bytes = text;
        } else if (!hexToBytes(text, bytes)) {
            return false;
        }
    } else if (value.is_array()) {
        for (const json &b : value) {
            uint64_t v = 0;
            // A negative element is refused here too, as its two's complement is far above 0xff.
            if (!jsonToInt(b, v) || v > 0xff) {
                return false;
            }
            bytes += static_cast<char>(v);
        }
    } else {
        return false;
    }
    // Clearing first pads a short value with zeros. A longer one is cut without an error, and one
    // that fills the field has no terminator: with size 4, "ab" gives 61 62 00 00 and "abcde"
    // gives "abcd".
    memset(at, 0, size);
    memcpy(at, bytes.data(), bytes.size() < size ? bytes.size() : size);
    return true;
}

bool applyOne(const FieldDesc &f, uint8_t *record, uint32_t recordSize, const json &value, std::string &error)
{
    auto bad = [&](const std::string &what) {
        error = std::string("field \"") + f.name + "\": " + what;
        return false;
    };
    // Checked before any write. For records in a list, recordSize is the element size, so an inner
    // field cannot reach into the next element.
    if (f.offset + fieldSpan(f) > recordSize) {
        return bad("lies beyond the record");
    }
    uint8_t *at = record + f.offset;
    const uint32_t width = fieldWidth(f.type);
    switch (f.type) {
    case F_U8:
    case F_U16:
    case F_U32:
    case F_I32:
    case F_U64:
        return storeInt(at, width, value) ? true
                                          : bad("expects a number that fits in " + std::to_string(8 * width) + " bits");
    case F_CHARS:
        return storeChars(at, f.size, value, false) ? true : bad("expects a string or a list of bytes");
    case F_BYTES:
        return storeChars(at, f.size, value, true) ? true : bad("expects a hex string or a list of bytes");
    case F_U32_ARRAY:
    case F_U64_ARRAY: {
        const std::string rule = "expects a list of numbers that fit in " + std::to_string(8 * width) + " bits";
        if (!value.is_array()) {
            return bad(rule);
        }
        // Surplus values are ignored and elements without a value keep their content. If one
        // fails, those before it stay stored.
        for (size_t i = 0; i < value.size() && i < f.size; i++) {
            if (!storeInt(at + i * width, width, value[i])) {
                return bad(rule);
            }
        }
        return true;
    }
    case F_CHARS_ARRAY:
        if (!value.is_array()) {
            return bad("expects a list of strings");
        }
        for (size_t i = 0; i < value.size() && i < f.size; i++) {
            if (!storeChars(at + i * f.elemSize, f.elemSize, value[i], false)) {
                return bad("expects a list of strings");
            }
        }
        return true;
    case F_ARRAY:
        if (!value.is_array() || f.sub == nullptr) {
            return bad("expects a list of objects");
        }
        for (size_t i = 0; i < value.size() && i < f.size; i++) {
            if (!value[i].is_object()) {
                return bad("expects a list of objects");
            }
            if (!applyFields(*f.sub, at + i * f.elemSize, f.elemSize, value[i], error)) {
                // Each level puts its own field and index in front, so the message reads as a path
                // from the outer record to the faulty field.
                error = std::string("field \"") + f.name + "\"[" + std::to_string(i) + "]: " + error;
                return false;
            }
        }
        return true;
    }
    return bad("has an unknown type");
}

} // namespace

const FieldDesc *findField(const FieldTable &table, const std::string &name)
{
    for (size_t i = 0; i < table.count; i++) {
        if (name == table.fields[i].name) {
            return &table.fields[i];
        }
    }
    return nullptr;
}

bool applyField(const FieldDesc &field, uint8_t *record, uint32_t recordSize, const json &value, std::string &error)
{
    return applyOne(field, record, recordSize, value, error);
}

// values must be an object, since key() throws on array elements. It stops at the first error,
// with fields applied before it left changed.
bool applyFields(const FieldTable &table, uint8_t *record, uint32_t recordSize, const json &values, std::string &error)
{
    for (auto it = values.begin(); it != values.end(); ++it) {
        const FieldDesc *f = findField(table, it.key());
        if (f == nullptr) {
            error = "unknown field \"" + it.key() + "\"";
            return false;
        }
        if (!applyOne(*f, record, recordSize, it.value(), error)) {
            return false;
        }
    }
    return true;
}

/* ---- Records to JSON ----------------------------------------------------- */

namespace {

template <typename T> T readAt(const uint8_t *at)
{
    T v;
    // Fields may lie at unaligned offsets, such as a 64-bit number at offset 1, so the value is
    // copied rather than read through a cast pointer.
    memcpy(&v, at, sizeof(v));
    return v;
}

/* An unsigned number of width bytes (1 to 8), little-endian as the host. */
uint64_t readUnsigned(const uint8_t *at, uint32_t width)
{
    // Zeroed first because memcpy fills only the low width bytes.
    uint64_t v = 0;
    memcpy(&v, at, width);
    return v;
}

json bytesList(const uint8_t *at, uint32_t n)
{
    json list = json::array();
    for (uint32_t i = 0; i < n; i++) {
        list.push_back(at[i]);
    }
    return list;
}

} // namespace

json recordToJson(const FieldTable &table, const void *record, uint32_t size)
{
    const uint8_t *base = static_cast<const uint8_t *>(record);
    json out = json::object();
    for (size_t i = 0; i < table.count; i++) {
        const FieldDesc &f = table.fields[i];
        // A field beyond the given size is left out silently, whereas applyOne() reports it as an
        // error.
        if (f.offset + fieldSpan(f) > size) {
            continue;
        }
        const uint8_t *at = base + f.offset;
        const uint32_t width = fieldWidth(f.type);
        switch (f.type) {
        case F_U8:
        case F_U16:
        case F_U32:
        case F_U64:
            out[f.name] = readUnsigned(at, width);
            break;
        case F_I32:
            // Read as signed, so that -1 is not written as 4294967295.
            out[f.name] = readAt<int32_t>(at);
            break;
        case F_CHARS:
            // A list of numbers, because raw characters may not be valid UTF-8 and would make
            // dump() throw. storeChars() reads the list back, including bytes after a zero.
            out[f.name] = bytesList(at, f.size);
            break;
        case F_BYTES:
            out[f.name] = hexText(at, f.size);
            break;
        case F_U32_ARRAY:
        case F_U64_ARRAY: {
            json list = json::array();
            for (uint32_t e = 0; e < f.size; e++) {
                list.push_back(readUnsigned(at + e * width, width));
            }
            out[f.name] = list;
            break;
        }
        case F_CHARS_ARRAY: {
            json list = json::array();
            for (uint32_t e = 0; e < f.size; e++) {
                list.push_back(bytesList(at + e * f.elemSize, f.elemSize));
            }
            out[f.name] = list;
            break;
        }
        case F_ARRAY:
            if (f.sub != nullptr) {
                json list = json::array();
                for (uint32_t e = 0; e < f.size; e++) {
                    // Passing elemSize as the size bounds the inner fields to their own element.
                    list.push_back(recordToJson(*f.sub, at + e * f.elemSize, f.elemSize));
                }
                out[f.name] = list;
            }
            break;
        }
    }
    return out;
}

} // namespace sim
