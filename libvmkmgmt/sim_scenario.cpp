/*
 * sim_scenario.cpp: the scenario that describes the simulated driver: the
 * file read, every key of it checked, and the driver's uplinks. The answers
 * that handlers take from it are in sim_answers.cpp, the values it gives
 * records' fields in sim_codec.cpp.
 *
 * With no scenario named (QIRT_SIM_SCENARIO unset or empty) the driver is
 * the embedded default adapter and no file is read.
 */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <nlohmann/json.hpp>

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
        g_scenario = parseJson(text);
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

uint32_t initResult()
{
    const json &doc = scenario();
    uint32_t forced = 0;
    if (doc.contains("init") && doc["init"].is_object() && doc["init"].contains("result") &&
        jsonToWord(doc["init"]["result"], forced)) {
        return forced;
    }
    return 0;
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

} // namespace sim
