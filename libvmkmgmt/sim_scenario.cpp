/*
 * sim_scenario.cpp: the scenario that describes the simulated driver, and
 * the helpers that handlers use to answer from it.
 *
 * With no scenario named (QIRT_SIM_SCENARIO unset or empty) the driver is
 * the embedded default adapter and no file is read.
 */
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include <map>

#include "sim_internal.h"

namespace sim {

namespace {

/* Null until a scenario file is read (contains() is false on it): the embedded default allocates nothing. */
json g_scenario;
std::vector<Uplink> g_uplinks;
bool g_loaded = false;

[[noreturn]] void scenarioError(const std::string &file, const std::string &problem)
{
    fprintf(stderr, "libvmkmgmt: scenario %s: %s\n", file.c_str(), problem.c_str());
    fflush(stderr);
    exit(2);
}

bool parsePci(const std::string &text, qirt_en_MgmtIFPciAddr &pci)
{
    unsigned seg = 0, bus = 0, dev = 0, fn = 0;
    char tail = 0;
    if (sscanf(text.c_str(), "%x:%x:%x.%x%c", &seg, &bus, &dev, &fn, &tail) != 4 || seg > 0xffff || bus > 0xff ||
        dev > 0xff || fn > 0xff) {
        return false;
    }
    pci.seg = static_cast<uint16_t>(seg);
    pci.bus = static_cast<uint8_t>(bus);
    pci.dev = static_cast<uint8_t>(dev);
    pci.fn = static_cast<uint8_t>(fn);
    return true;
}

void defaultUplinks()
{
    const char *names[] = {"vmnic4", "vmnic5"};
    for (unsigned i = 0; i < 2; i++) {
        Uplink u;
        u.name = names[i];
        u.pci = qirt_en_MgmtIFPciAddr{0x0000, 0x3b, 0x00, static_cast<uint8_t>(i)};
        u.index = i;
        u.extra = nullptr;
        g_uplinks.push_back(u);
    }
}

void loadUplinks(const std::string &file)
{
    const json &list = g_scenario["uplinks"];
    if (!list.is_array()) {
        scenarioError(file, "\"uplinks\" must be a list");
    }
    unsigned index = 0;
    for (const json &entry : list) {
        Uplink u;
        u.index = index;
        u.extra = nullptr;
        /* Consecutive functions of one adapter unless the scenario says otherwise. */
        u.pci = qirt_en_MgmtIFPciAddr{0x0000, static_cast<uint8_t>(0x3b + index / 2), 0x00,
                                      static_cast<uint8_t>(index % 2)};
        if (entry.is_string()) {
            u.name = entry.get<std::string>();
        } else if (entry.is_object() && entry.contains("name") && entry["name"].is_string()) {
            u.name = entry["name"].get<std::string>();
            u.extra = &entry;
            if (entry.contains("pci")) {
                if (!entry["pci"].is_string() || !parsePci(entry["pci"].get<std::string>(), u.pci)) {
                    scenarioError(file, "uplink " + u.name + ": \"pci\" must look like 0000:3b:00.0");
                }
            }
        } else {
            scenarioError(file, "each entry of \"uplinks\" must be a name or an object with a \"name\"");
        }
        g_uplinks.push_back(u);
        index++;
    }
}

/* ---- Checking every key ------------------------------------------------- */

/*
 * Every key of a scenario must be one that some part of the driver reads: a misspelt key would
 * otherwise leave the driver's default answer in place, and a case that meant to change it would
 * test the default instead. Keys that begin with "_" are comments, at any level.
 */

bool isComment(const std::string &key)
{
    return !key.empty() && key[0] == '_';
}

bool listed(const char *const *list, const std::string &key)
{
    for (; list != nullptr && *list != nullptr; list++) {
        if (key == *list) {
            return true;
        }
    }
    return false;
}

/* Where an answer stands: the callback's own, an uplink's (under "uplinks"), or an entry of a "sequence". */
enum AnswerLevel { ANSWER_CALLBACK, ANSWER_UPLINK, ANSWER_ENTRY };

void checkAnswer(const std::string &file, const DriverCallback &cb, const std::string &where, const json &answer,
                 AnswerLevel level)
{
    const std::string at = std::string("callback ") + cb.name + ": " + where;
    if (!answer.is_object()) {
        scenarioError(file, at + "an answer must be an object");
    }
    for (auto it = answer.begin(); it != answer.end(); ++it) {
        const std::string &key = it.key();
        const json &value = it.value();
        uint64_t number = 0;
        if (isComment(key)) {
            continue;
        }
        uint32_t word = 0;
        if (key == "result") {
            if (!jsonToWord(value, word)) {
                scenarioError(file, at + "\"result\" must be a number that fits in 32 bits");
            }
        } else if (key == "status") {
            if (cb.statusParam < 0 || !jsonToInt(value, number)) {
                scenarioError(file, at + "\"status\" must be a number, on a callback that carries one");
            }
            if (!jsonToWord(value, word)) {
                scenarioError(file, at + "\"status\" must be a number that fits in 32 bits");
            }
        } else if (key == "fields") {
            if (!value.is_object()) {
                scenarioError(file, at + "\"fields\" must be an object");
            }
            for (auto f = value.begin(); f != value.end(); ++f) {
                int parm = -1;
                const FieldDesc *field = findAnswerField(cb, f.key(), parm);
                if (field == nullptr) {
                    scenarioError(file, at + "no parameter has a field \"" + f.key() + "\"");
                }
                /* Applied to a blank record of the parameter's size, so that a bad value stops the run now. */
                std::vector<uint8_t> blank(cb.parmSizes[parm]);
                std::string error;
                if (!applyField(*field, blank.data(), cb.parmSizes[parm], f.value(), error)) {
                    scenarioError(file, at + error);
                }
            }
        } else if (key == "uplinks" && level == ANSWER_CALLBACK) {
            if (!value.is_object()) {
                scenarioError(file, at + "\"uplinks\" must be an object of answers keyed by uplink name");
            }
            for (auto u = value.begin(); u != value.end(); ++u) {
                checkAnswer(file, cb, where + "uplink " + u.key() + ": ", u.value(), ANSWER_UPLINK);
            }
        } else if (key == "sequence" && level != ANSWER_ENTRY) {
            if (!value.is_array()) {
                scenarioError(file, at + "\"sequence\" must be a list of answers");
            }
            for (size_t i = 0; i < value.size(); i++) {
                checkAnswer(file, cb, where + "sequence[" + std::to_string(i) + "]: ", value[i], ANSWER_ENTRY);
            }
        } else if (key == "times" && level == ANSWER_ENTRY) {
            uint64_t times = 0;
            if (!jsonToInt(value, times) || times == 0 || static_cast<int64_t>(times) < 0) {
                scenarioError(file, at + "\"times\" must be a number of 1 or more");
            }
        } else if (cb.keys == nullptr || !listed(cb.keys->answer, key)) {
            scenarioError(file, at + "unknown key \"" + key + "\"");
        } else if (key == "textRepeat" && !textRepeatValue(value, number)) {
            scenarioError(file, at + textRepeatRule());
        }
    }
}

void checkUplinkKeys(const std::string &file)
{
    size_t count = 0;
    const DriverCallback *rows = driverCallbacks(&count);
    for (const Uplink &u : g_uplinks) {
        if (u.extra == nullptr) {
            continue;
        }
        for (auto it = u.extra->begin(); it != u.extra->end(); ++it) {
            bool known = isComment(it.key()) || it.key() == "name" || it.key() == "pci";
            for (size_t r = 0; r < count && !known; r++) {
                known = rows[r].keys != nullptr && listed(rows[r].keys->uplink, it.key());
            }
            if (!known) {
                scenarioError(file, "uplink " + u.name + ": unknown key \"" + it.key() + "\"");
            }
        }
    }
}

void checkKeys(const std::string &file)
{
    for (auto it = g_scenario.begin(); it != g_scenario.end(); ++it) {
        if (!isComment(it.key()) && it.key() != "init" && it.key() != "uplinks" && it.key() != "callbacks") {
            scenarioError(file, "unknown key \"" + it.key() + "\"");
        }
    }
    if (g_scenario.contains("init")) {
        const json &init = g_scenario["init"];
        if (!init.is_object()) {
            scenarioError(file, "\"init\" must be an object");
        }
        for (auto it = init.begin(); it != init.end(); ++it) {
            uint32_t result = 0;
            if (!isComment(it.key()) && it.key() != "result") {
                scenarioError(file, "\"init\": unknown key \"" + it.key() + "\"");
            }
            if (it.key() == "result" && !jsonToWord(it.value(), result)) {
                scenarioError(file, "\"init\": \"result\" must be a number that fits in 32 bits");
            }
        }
    }
    checkUplinkKeys(file);
    if (g_scenario.contains("callbacks")) {
        for (auto it = g_scenario["callbacks"].begin(); it != g_scenario["callbacks"].end(); ++it) {
            checkAnswer(file, *findDriverCallbackByName(it.key()), "", it.value(), ANSWER_CALLBACK);
        }
    }
}

/*
 * Reading and checking a named scenario, apart from loadScenario so that the embedded default
 * never sets up this frame (an 8 KiB read block and the parser's) on its stack: every page of
 * stack a run touches costs it a fault.
 */
__attribute__((noinline)) void loadScenarioFile(const char *file)
{
    /* stdio rather than streams: the library stays small and quick to load. */
    struct CloseFile {
        void operator()(FILE *f) const
        {
            fclose(f);
        }
    };
    std::unique_ptr<FILE, CloseFile> in(fopen(file, "rb"));
    if (!in) {
        scenarioError(file, std::string("cannot be read: ") + strerror(errno));
    }
    std::string text;
    char block[8192];
    size_t got = 0;
    while ((got = fread(block, 1, sizeof(block), in.get())) != 0) {
        text.append(block, got);
    }
    if (ferror(in.get()) != 0) {
        scenarioError(file, std::string("cannot be read: ") + strerror(errno));
    }
    in.reset();
    try {
        g_scenario = json::parse(text);
    } catch (const json::parse_error &e) {
        scenarioError(file, std::string("not valid JSON: ") + e.what());
    } catch (const json::out_of_range &e) {
        /* A number such as 1e400, beyond what a double holds. */
        scenarioError(file, std::string("a number out of range: ") + e.what());
    }
    if (!g_scenario.is_object()) {
        scenarioError(file, "the document must be an object");
    }
    if (g_scenario.contains("uplinks")) {
        loadUplinks(file);
    } else {
        defaultUplinks();
    }
    if (g_scenario.contains("callbacks") && !g_scenario["callbacks"].is_object()) {
        scenarioError(file, "\"callbacks\" must be an object keyed by callback name");
    }
    if (g_scenario.contains("callbacks")) {
        for (auto it = g_scenario["callbacks"].begin(); it != g_scenario["callbacks"].end(); ++it) {
            if (findDriverCallbackByName(it.key()) == nullptr) {
                scenarioError(file, "unknown callback \"" + it.key() + "\"");
            }
            if (!it.value().is_object()) {
                scenarioError(file, "the answer of \"" + it.key() + "\" must be an object");
            }
        }
    }
    checkKeys(file);
}

} // namespace

void loadScenario()
{
    if (g_loaded) {
        return;
    }
    g_loaded = true;
    const char *file = getenv("QIRT_SIM_SCENARIO");
    if (file == nullptr || file[0] == '\0') {
        defaultUplinks();
        return;
    }
    loadScenarioFile(file);
    scenarioFile() = file;
}

std::string &scenarioFile()
{
    static std::string file = "(embedded default)";
    return file;
}

const json &scenario()
{
    loadScenario();
    return g_scenario;
}

const std::vector<Uplink> &uplinks()
{
    loadScenario();
    return g_uplinks;
}

const Uplink *findUplink(const std::string &name)
{
    for (const Uplink &u : uplinks()) {
        if (u.name == name) {
            return &u;
        }
    }
    return nullptr;
}

/* ---- Answers ------------------------------------------------------------- */

namespace {

void mergeInto(json &target, const json &overlay)
{
    for (auto it = overlay.begin(); it != overlay.end(); ++it) {
        if (it.key() == "uplinks" || it.key() == "sequence" || it.key() == "times") {
            continue;
        }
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
    if (!sequence.is_array() || sequence.empty()) {
        return;
    }
    /* Entry i answers "times" calls (1 unless it says); the last one repeats. */
    size_t pick = sequence.size() - 1;
    uint64_t first = 0;
    for (size_t i = 0; i + 1 < sequence.size(); i++) {
        uint64_t times = 1;
        if (sequence[i].is_object() && sequence[i].contains("times")) {
            jsonToInt(sequence[i]["times"], times);
        }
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

} // namespace

namespace {

bool hasSequence(const json &level)
{
    return level.contains("sequence");
}

void buildAnswer(const json &base, const std::string &uplinkName, unsigned seq, json &answer)
{
    answer = json::object();
    mergeInto(answer, base);
    mergeSequence(answer, base, seq);
    if (!uplinkName.empty() && base.contains("uplinks") && base["uplinks"].is_object() &&
        base["uplinks"].contains(uplinkName) && base["uplinks"][uplinkName].is_object()) {
        const json &perUplink = base["uplinks"][uplinkName];
        mergeInto(answer, perUplink);
        mergeSequence(answer, perUplink, seq);
    }
}

} // namespace

const json *resolveAnswer(const char *name, const std::string &uplinkName, unsigned seq)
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
        static json perCall;
        buildAnswer(base, uplinkName, seq, perCall);
        return &perCall;
    }
    /* Without a sequence every call of a callback for one uplink gets the same answer: merge it once. */
    static std::map<std::string, json> merged;
    const std::string key = std::string(name) + '\n' + uplinkName;
    auto it = merged.find(key);
    if (it == merged.end()) {
        it = merged.emplace(key, json()).first;
        buildAnswer(base, uplinkName, seq, it->second);
    }
    return &it->second;
}

namespace {

bool hexToBytes(const std::string &hex, std::string &bytes)
{
    bytes.clear();
    std::string digits;
    for (char ch : hex) {
        if (ch != ' ' && ch != ':') {
            digits += ch;
        }
    }
    if (digits.size() % 2 != 0) {
        return false;
    }
    for (size_t i = 0; i < digits.size(); i += 2) {
        char pair[3] = {digits[i], digits[i + 1], 0};
        char *end = nullptr;
        long v = strtol(pair, &end, 16);
        if (*end != '\0') {
            return false;
        }
        bytes += static_cast<char>(v);
    }
    return true;
}

} // namespace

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

uint64_t repeatedSize(const std::string &text, uint64_t times)
{
    return (times != 0 && text.size() > UINT64_MAX / times) ? UINT64_MAX : text.size() * times;
}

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

/* ---- Field tables -------------------------------------------------------- */

bool jsonToInt(const json &value, uint64_t &out)
{
    if (value.is_number_unsigned()) {
        out = value.get<uint64_t>();
        return true;
    }
    if (value.is_number_integer()) {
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
        errno = 0;
        if (!s.empty() && s[0] == '-') {
            out = static_cast<uint64_t>(strtoll(s.c_str(), &end, 0));
        } else {
            out = strtoull(s.c_str(), &end, 0);
        }
        return !s.empty() && *end == '\0' && errno == 0;
    }
    return false;
}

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
    if (width < sizeof(v)) {
        const uint32_t bits = 8 * width;
        const bool fits = jsonNegative(value) ? static_cast<int64_t>(v) >= -(INT64_C(1) << (bits - 1)) : v >> bits == 0;
        if (!fits) {
            return false;
        }
    }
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

namespace {

bool storeInt(uint8_t *at, uint32_t width, const json &value)
{
    uint64_t v = 0;
    if (!jsonToIntOfWidth(value, width, v)) {
        return false;
    }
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
            if (!jsonToInt(b, v) || v > 0xff) {
                return false;
            }
            bytes += static_cast<char>(v);
        }
    } else {
        return false;
    }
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

/* ---- Records every callback shares --------------------------------------- */

namespace {
const FieldDesc kParamFields[] = {
    SIM_CHARS(qirt_en_MgmtIFParam, uplinkName, F_CHARS),
    SIM_FIELD(qirt_en_MgmtIFParam, status, F_U32),
};
/* The block's address is the tool's and cannot be set by a scenario. */
const FieldDesc kStringBufferFields[] = {
    SIM_FIELD(qirt_en_MgmtIFStringBuffer, bufferSize, F_U32),
    SIM_FIELD(qirt_en_MgmtIFStringBuffer, written, F_U32),
};
const FieldDesc kPciAddrFields[] = {
    SIM_FIELD(qirt_en_MgmtIFPciAddr, seg, F_U16),
    SIM_FIELD(qirt_en_MgmtIFPciAddr, bus, F_U8),
    SIM_FIELD(qirt_en_MgmtIFPciAddr, dev, F_U8),
    SIM_FIELD(qirt_en_MgmtIFPciAddr, fn, F_U8),
};
const FieldDesc kUplinksListFields[] = {
    SIM_ARRAY(qirt_en_MgmtIFUplinksNamesList, uplinkName, F_CHARS_ARRAY, nullptr),
    SIM_FIELD(qirt_en_MgmtIFUplinksNamesList, numOfUplinks, F_U8),
    SIM_FIELD(qirt_en_MgmtIFUplinksNamesList, status, F_U32),
};
const FieldDesc kUplinkNamesFields[] = {
    SIM_ARRAY(qirt_en_MgmtIFUplinkNames, uplinkName, F_CHARS_ARRAY, nullptr),
    SIM_FIELD(qirt_en_MgmtIFUplinkNames, numOfUplinks, F_U8),
    SIM_FIELD(qirt_en_MgmtIFUplinkNames, status, F_U32),
};
} // namespace

const FieldTable paramFields = fieldTable(kParamFields);
const FieldTable stringBufferFields = fieldTable(kStringBufferFields);
const FieldTable pciAddrFields = fieldTable(kPciAddrFields);
const FieldTable uplinksListFields = fieldTable(kUplinksListFields);
const FieldTable uplinkNamesFields = fieldTable(kUplinkNamesFields);

} // namespace sim
