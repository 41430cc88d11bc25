/*
 * sim_answers.cpp: the scenario's answer for each call (the callback's,
 * merged with its uplink's and with the entry of a sequence), and the
 * helpers that handlers use to answer from it.
 */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "sim_internal.h"

namespace sim {

namespace {

// Builds the scenario's answer for a call from JSON and gives handlers typed access to it.
// resolveAnswer layers the callback's keys, its sequence entry, the uplink's keys and the uplink's
// sequence entry, later layers winning. The channel keeps the result in call.answer while the
// handler reads it through the helpers here, which fall back to the handler's default when a key
// is absent. After a handler returns VMK_OK, applyAnswer writes "fields" and "status" over the
// records it filled. Several helpers end the process with code 2 when a value has the wrong form.
void mergeInto(json &target, const json &overlay)
{
    for (auto it = overlay.begin(); it != overlay.end(); ++it) {
        if (it.key() == "uplinks" || it.key() == "sequence" || it.key() == "times") {
            continue;
        }
        // Fields merge one by one, so {"a":1,"b":2} overlaid with {"b":3} keeps "a". If either
        // side is not an object, the overlay's value replaces the whole key.
        if (it.key() == "fields" && target.contains("fields") && target["fields"].is_object() &&
            it.value().is_object()) {
            for (auto f = it.value().begin(); f != it.value().end(); ++f) {
                target["fields"][f.key()] = f.value();
            }
            continue;
        }
        target[it.key()] = it.value();
    }
}

void mergeSequence(json &target, const json &level, unsigned seq)
{
    if (!level.contains("sequence")) {
        return;
    }
    const json &sequence = level["sequence"];
    // The empty check must come first, because size() - 1 below would wrap around.
    if (!sequence.is_array() || sequence.empty()) {
        return;
    }
    /* Entry i answers "times" calls (1 unless it says); the last one repeats. */
    size_t pick = sequence.size() - 1;
    uint64_t first = 0;
    // With "times" of 2 and 1 before a last entry, calls 0 and 1 pick entry 0, call 2 picks entry
    // 1 and later calls pick the last. The loop stops short of the last entry, so its own "times"
    // is not read.
    for (size_t i = 0; i + 1 < sequence.size(); i++) {
        uint64_t times = 1;
        if (sequence[i].is_object() && sequence[i].contains("times")) {
            jsonToInt(sequence[i]["times"], times);
        }
        // The subtraction cannot wrap: first grows by times only when seq - first is at least
        // times.
        if (seq - first < times) {
            pick = i;
            break;
        }
        first += times;
    }
    if (sequence[pick].is_object()) {
        mergeInto(target, sequence[pick]);
    }
}

bool hasSequence(const json &level)
{
    return level.contains("sequence");
}

void buildAnswer(const json &base, const std::string &uplinkName, unsigned seq, json &answer)
{
    answer = json::object();
    mergeInto(answer, base);
    mergeSequence(answer, base, seq);
    // A const json does not check for a missing key in operator[], so each contains() has to
    // precede its lookup.
    if (!uplinkName.empty() && base.contains("uplinks") && base["uplinks"].is_object() &&
        base["uplinks"].contains(uplinkName) && base["uplinks"][uplinkName].is_object()) {
        const json &perUplink = base["uplinks"][uplinkName];
        mergeInto(answer, perUplink);
        mergeSequence(answer, perUplink, seq);
    }
}

/* The scenario's "fields": names looked up in the tables of the call's parameters. */
bool applyAnswerFields(const DriverCallback &cb, Call &call, const json &fields, std::string &error)
{
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        int p = -1;
        // A key such as "2.count" searches only the second parameter and sets p to 1; without a
        // prefix the first parameter with a matching field wins.
        const FieldDesc *f = findAnswerField(cb, it.key(), p);
        if (f == nullptr) {
            error = "no parameter has a field \"" + it.key() + "\"";
            return false;
        }
        if (!applyField(*f, call.parm[p], call.size[p], it.value(), error)) {
            return false;
        }
    }
    return true;
}

[[noreturn]] void answerError(const DriverCallback &cb, const std::string &problem)
{
    fprintf(stderr, "libvmkmgmt: scenario %s: callback %s: %s\n", scenarioFile().c_str(), cb.name, problem.c_str());
    fflush(stderr);
    exit(2);
}

} // namespace

// Returns null when the scenario has no entry for the callback. The caller must hold the returned
// pointer while call.answer is in use, since an answer that varies by call has no other owner.
std::shared_ptr<const json> resolveAnswer(const char *name, const std::string &uplinkName, unsigned seq)
{
    const json &doc = scenario();
    if (!doc.contains("callbacks") || !doc["callbacks"].contains(name)) {
        return nullptr;
    }
    const json &base = doc["callbacks"][name];
    const bool perUplink = !uplinkName.empty() && base.contains("uplinks") && base["uplinks"].is_object() &&
                           base["uplinks"].contains(uplinkName);
    const bool varies = hasSequence(base) || (perUplink && base["uplinks"][uplinkName].is_object() &&
                                              hasSequence(base["uplinks"][uplinkName]));
    if (varies) {
        auto perCall = std::make_shared<json>();
        buildAnswer(base, uplinkName, seq, *perCall);
        return perCall;
    }
    /* Without a sequence every call of a callback for one uplink gets the same answer: merge it once. */
    static std::map<std::string, std::shared_ptr<const json>> merged;
    // The newline keeps the two names apart, so "ab" with "c" and "a" with "bc" get different
    // keys. Nothing clears the map, so it relies on the scenario staying the same for the whole
    // process.
    const std::string key = std::string(name) + '\n' + uplinkName;
    auto it = merged.find(key);
    if (it == merged.end()) {
        auto answer = std::make_shared<json>();
        buildAnswer(base, uplinkName, seq, *answer);
        it = merged.emplace(key, std::move(answer)).first;
    }
    return it->second;
}

// "text" wins over "textHex"; a value that is not a string, or hex that does not decode, gives
// dflt without an error.
std::string answerText(const Call &call, const std::string &dflt)
{
    if (call.answer != nullptr) {
        if (call.answer->contains("text") && (*call.answer)["text"].is_string()) {
            return (*call.answer)["text"].get<std::string>();
        }
        if (call.answer->contains("textHex") && (*call.answer)["textHex"].is_string()) {
            std::string bytes;
            if (hexToBytes((*call.answer)["textHex"].get<std::string>(), bytes)) {
                return bytes;
            }
        }
    }
    return dflt;
}

int64_t answerInt(const Call &call, const char *key, int64_t dflt)
{
    if (call.answer == nullptr || !call.answer->contains(key)) {
        return dflt;
    }
    uint64_t v = 0;
    if (!jsonToInt((*call.answer)[key], v)) {
        keyError(call, std::string("\"") + key + "\" must be a number");
    }
    return static_cast<int64_t>(v);
}

bool answerHas(const Call &call, const char *key)
{
    return call.answer != nullptr && call.answer->contains(key);
}

// Tells only that a key is present: answerText may still return its default if the value is
// unusable.
bool answerHasText(const Call &call)
{
    return answerHas(call, "text") || answerHas(call, "textHex");
}

uint64_t answerSize(const Call &call, const char *key, uint64_t dflt)
{
    if (!answerHas(call, key)) {
        return dflt;
    }
    uint64_t v = 0;
    // The sign test limits sizes to 2^63 - 1, as larger values read as negative.
    if (!jsonToInt((*call.answer)[key], v) || static_cast<int64_t>(v) < 0) {
        keyError(call, std::string("\"") + key + "\" must be a number of 0 or more");
    }
    return v;
}

uint64_t answerTextRepeat(const Call &call)
{
    if (!answerHas(call, "textRepeat")) {
        return 1;
    }
    uint64_t v = 0;
    if (!textRepeatValue((*call.answer)["textRepeat"], v)) {
        keyError(call, textRepeatRule());
    }
    return v;
}

// Saturates at UINT64_MAX instead of wrapping, and tests times first so that 0 gives 0 and not a
// division by zero.
uint64_t repeatedSize(const std::string &text, uint64_t times)
{
    return (times != 0 && text.size() > UINT64_MAX / times) ? UINT64_MAX : text.size() * times;
}

// Copies a window out of the text repeated without end; keeping within the repeat count is up to
// the caller. For "abc", offset 4 and len 5, at starts at 1 and the pieces "bc" and "abc" give
// "bcabc".
void copyRepeated(const std::string &text, uint64_t offset, void *out, size_t len)
{
    uint8_t *to = static_cast<uint8_t *>(out);
    if (text.empty()) {
        return;
    }
    size_t at = static_cast<size_t>(offset % text.size());
    while (len > 0) {
        const size_t piece = len < text.size() - at ? len : text.size() - at;
        memcpy(to, text.data() + at, piece);
        to += piece;
        len -= piece;
        at = 0;
    }
}

uint32_t writeToolBuffer(qirt_en_MgmtIFStringBuffer *sb, const void *data, size_t len)
{
    // Compares before narrowing: a len of 2^32 + 1 cast first would become 1.
    uint32_t n = len > sb->bufferSize ? sb->bufferSize : static_cast<uint32_t>(len);
    if (sb->buffer != nullptr && n != 0) {
        memcpy(sb->buffer, data, n);
    }
    sb->written = n;
    return n;
}

qirt_en_MgmtIFParam *paramOf(Call &call)
{
    const DriverCallback *cb = findDriverCallback(call.id);
    if (cb == nullptr || cb->paramIndex < 0) {
        return nullptr;
    }
    return reinterpret_cast<qirt_en_MgmtIFParam *>(call.parm[cb->paramIndex]);
}

// For callbacks whose row has a paramIndex. An unknown uplink is reported in the record's status,
// which reaches the tool only if the handler still returns VMK_OK, because records are copied back
// on success alone.
const Uplink *servedUplink(Call &call)
{
    qirt_en_MgmtIFParam *param = paramOf(call);
    if (call.uplink == nullptr) {
        param->status = VMK_NOT_FOUND;
        return nullptr;
    }
    param->status = VMK_OK;
    return call.uplink;
}

std::string fmt(const char *format, ...)
{
    char text[512];
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(text, sizeof(text), format, ap);
    va_end(ap);
    if (n < 0) {
        return std::string();
    }
    // vsnprintf returns the full length even when it cuts the text, so a result of 600 is clipped
    // to the 511 characters stored.
    return std::string(text, static_cast<size_t>(n) < sizeof(text) ? static_cast<size_t>(n) : sizeof(text) - 1);
}

[[noreturn]] void keyError(const Call &call, const std::string &problem)
{
    fprintf(stderr, "libvmkmgmt: scenario %s: callback %s: %s\n", scenarioFile().c_str(), call.name, problem.c_str());
    fflush(stderr);
    exit(2);
}

[[noreturn]] void uplinkError(const Uplink &u, const std::string &problem)
{
    fprintf(stderr, "libvmkmgmt: scenario %s: uplink %s: %s\n", scenarioFile().c_str(), u.name.c_str(),
            problem.c_str());
    fflush(stderr);
    exit(2);
}

// Call it after the record has its defaults: the uplink's values go over them, and an absent key
// leaves the record as it was.
void applyUplinkFields(const Uplink &u, const char *key, const FieldTable &table, void *record, uint32_t size)
{
    if (u.extra == nullptr || !u.extra->contains(key)) {
        return;
    }
    const json &values = (*u.extra)[key];
    std::string error;
    if (!values.is_object()) {
        uplinkError(u, std::string("\"") + key + "\" must be an object");
    }
    if (!applyFields(table, static_cast<uint8_t *>(record), size, values, error)) {
        uplinkError(u, std::string("\"") + key + "\": " + error);
    }
}

uint64_t uplinkCount(const Call &call, const char *key, uint64_t dflt, uint64_t max)
{
    if (call.uplink == nullptr || call.uplink->extra == nullptr || !call.uplink->extra->contains(key)) {
        return dflt;
    }
    uint64_t v = 0;
    if (!jsonToInt((*call.uplink->extra)[key], v) || v > max) {
        keyError(call,
                 "uplink " + call.uplink->name + ": \"" + key + "\" must be a number from 0 to " + std::to_string(max));
    }
    return v;
}

// True means the key exists; a value that is not a string gives true with an empty text.
bool uplinkText(const Uplink &u, const char *key, std::string &text)
{
    if (u.extra == nullptr || !u.extra->contains(key)) {
        return false;
    }
    const json &value = (*u.extra)[key];
    text = value.is_string() ? value.get<std::string>() : std::string();
    return true;
}

// On false, values may hold the items before the bad one, as [1,2,-1] leaves 1 and 2, so check the
// result first. An empty array gives true and no values.
bool answerSizeList(const Call &call, const char *key, std::vector<uint64_t> &values)
{
    values.clear();
    if (!answerHas(call, key) || !(*call.answer)[key].is_array()) {
        return false;
    }
    for (const json &item : (*call.answer)[key]) {
        uint64_t v = 0;
        if (!jsonToInt(item, v) || static_cast<int64_t>(v) < 0) {
            return false;
        }
        values.push_back(v);
    }
    return true;
}

// A nonzero result makes the channel skip the handler; 0 means the same as no "result", and the
// handler runs.
uint32_t answerResult(const Call &call)
{
    uint32_t forced = 0;
    if (call.answer != nullptr && call.answer->contains("result") && jsonToWord((*call.answer)["result"], forced)) {
        return forced;
    }
    return 0;
}

// Needs a non-null call.answer, which the channel checks before calling.
void applyAnswer(const DriverCallback &cb, Call &call)
{
    const json &answer = *call.answer;
    std::string error;
    if (answer.contains("fields")) {
        if (!answer["fields"].is_object() || !applyAnswerFields(cb, call, answer["fields"], error)) {
            answerError(cb, error.empty() ? "\"fields\" must be an object" : error);
        }
    }
    // Written after the fields, so "status" wins if a field covers the same bytes. It lands inside
    // the record, apart from the call's own return code.
    if (answer.contains("status")) {
        uint32_t status = 0;
        if (cb.statusParam < 0 || !jsonToWord(answer["status"], status)) {
            answerError(cb, "\"status\" must be a number, on a callback that carries one");
        }
        memcpy(call.parm[cb.statusParam] + cb.statusOffset, &status, sizeof(status));
    }
}

} // namespace sim
