/*
 * sim_state.cpp: the simulated driver's state file (see sim_state.h).
 *
 * The file:
 *   {
 *     "drivers": {
 *       "embedded default": {
 *         "vmnic4": {"sniffer": "enabled", "flowsStat": {"ct": [0, 0], ...}},
 *         "adapter 0000:3b:00": {"nvConfigProfile": 1}
 *       },
 *       "/home/me/field-report.json": {...}
 *     }
 *   }
 */
#include "sim_state.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "sim_internal.h"

namespace sim {
namespace state {

namespace {

const char kDefaultSection[] = "embedded default";

enum Mode { UNRESOLVED, OFF, KEPT };

struct Store {
    Mode mode = UNRESOLVED;
    std::string path;
    std::string section; /* the driver this run simulates */
    int lockFd = -1;     /* held, and the lock with it, until the process ends */
    json doc;

    Store() = default;
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;
    ~Store()
    {
        if (lockFd >= 0) {
            close(lockFd);
        }
    }
};

Store &store()
{
    static Store s;
    return s;
}

/* Closes a descriptor when it goes out of scope. */
struct FdGuard {
    int fd;
    explicit FdGuard(int f) : fd(f) {}
    ~FdGuard()
    {
        if (fd >= 0) {
            close(fd);
        }
    }
    FdGuard(const FdGuard &) = delete;
    FdGuard &operator=(const FdGuard &) = delete;
};

[[noreturn]] void stateError(const std::string &problem)
{
    fprintf(stderr, "libvmkmgmt: state file %s: %s (QIRT_SIM_STATE=off runs without it)\n", store().path.c_str(),
            problem.c_str());
    fflush(stderr);
    exit(2);
}

std::string openError(const std::string &what, int err)
{
    if (err == ELOOP) {
        return what + " is a symbolic link, which is not followed";
    }
    return "cannot open " + what + ": " + strerror(err);
}

/* A file the library uses must be a regular file of the user who runs it. */
void checkOwnFile(int fd, const std::string &what)
{
    struct stat st;
    if (fstat(fd, &st) != 0) {
        stateError("cannot examine " + what + ": " + strerror(errno));
    }
    if (!S_ISREG(st.st_mode)) {
        stateError(what + " is not a regular file");
    }
    if (st.st_uid != geteuid()) {
        stateError(what + " belongs to another user");
    }
}

/* The directory of the default file: made 0700 when missing; it must be the user's own and closed to others. */
void checkDefaultDir(const std::string &dir)
{
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        stateError("cannot make the directory " + dir + ": " + strerror(errno));
    }
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0) {
        stateError("cannot examine the directory " + dir + ": " + strerror(errno));
    }
    if (S_ISLNK(st.st_mode)) {
        stateError("the directory " + dir + " is a symbolic link, which is not followed");
    }
    if (!S_ISDIR(st.st_mode)) {
        stateError(dir + " is not a directory");
    }
    if (st.st_uid != geteuid()) {
        stateError("the directory " + dir + " belongs to another user");
    }
    if ((st.st_mode & 022) != 0) {
        stateError("other users may write to the directory " + dir);
    }
}

std::string defaultDir()
{
    const char *runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') {
        return std::string(runtime) + "/qirtcli-sim";
    }
    return "/tmp/qirtcli-sim-" + std::to_string(static_cast<unsigned long>(geteuid()));
}

/* A scenario's section is named by the file's absolute path, so that one state file serves several. */
std::string sectionOf(const char *scenarioPath)
{
    if (scenarioPath == nullptr || scenarioPath[0] == '\0') {
        return kDefaultSection;
    }
    char resolved[PATH_MAX];
    return utf8Text(realpath(scenarioPath, resolved) != nullptr ? resolved : scenarioPath);
}

void readFile(Store &s)
{
    s.doc = json::object();
    s.doc["drivers"] = json::object();
    const int fd = open(s.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            return; /* nothing kept yet */
        }
        stateError(openError("it", errno));
    }
    FdGuard guard(fd);
    checkOwnFile(fd, "it");
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            stateError(std::string("cannot be read: ") + strerror(errno));
        }
        if (n == 0) {
            break;
        }
        text.append(chunk, static_cast<size_t>(n));
    }
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
        return;
    }
    json doc;
    bool parsed = true;
    try {
        doc = parseJson(text);
    } catch (const json::exception &) {
        parsed = false;
    }
    if (!parsed || !doc.is_object() || !doc.contains("drivers") || !doc["drivers"].is_object()) {
        stateError("not a state file of the simulated driver (remove it to start afresh)");
    }
    s.doc = std::move(doc);
}

void writeFile(Store &s)
{
    const std::string text = jsonText(s.doc, 2) + "\n";
    const std::string tmp = s.path + ".tmp";
    if (unlink(tmp.c_str()) != 0 && errno != ENOENT) {
        stateError("cannot remove " + tmp + ": " + strerror(errno));
    }
    const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        stateError(openError(tmp, errno));
    }
    FdGuard guard(fd);
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            stateError("cannot write " + tmp + ": " + strerror(errno));
        }
        done += static_cast<size_t>(n);
    }
    guard.fd = -1;
    if (close(fd) != 0) {
        stateError("cannot write " + tmp + ": " + strerror(errno));
    }
    if (rename(tmp.c_str(), s.path.c_str()) != 0) {
        stateError("cannot replace it with " + tmp + ": " + strerror(errno));
    }
}

/* Decides where the state lives, and on first use takes the lock and reads the file. */
Store &resolve()
{
    Store &s = store();
    if (s.mode != UNRESOLVED) {
        return s;
    }
    s.mode = OFF;
    const char *setting = getenv("QIRT_SIM_STATE");
    const std::string value = setting != nullptr ? setting : "";
    const char *scenarioPath = getenv("QIRT_SIM_SCENARIO");
    const bool scenarioNamed = scenarioPath != nullptr && scenarioPath[0] != '\0';
    if (value == "off" || (value.empty() && scenarioNamed)) {
        return s;
    }
    if (value.empty() || value == "on") {
        const std::string dir = defaultDir();
        s.path = dir + "/state.json";
        checkDefaultDir(dir);
    } else {
        s.path = value;
    }
    s.section = sectionOf(scenarioPath);

    const std::string lockPath = s.path + ".lock";
    const int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        stateError(openError(lockPath, errno));
    }
    s.lockFd = fd;
    checkOwnFile(fd, lockPath);
    while (flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            stateError("cannot lock " + lockPath + ": " + strerror(errno));
        }
    }
    readFile(s);
    s.mode = KEPT;
    return s;
}

const json *find(const json &object, const std::string &key, const std::string &what)
{
    auto it = object.find(key);
    if (it == object.end()) {
        return nullptr;
    }
    if (!it->is_object()) {
        stateError(what + " is not an object");
    }
    return &*it;
}

} // namespace

[[noreturn]] void badValue(const std::string &scope, const char *key)
{
    stateError(scope + ": \"" + key + "\" holds a value the driver does not keep");
}

const json *get(const std::string &scope, const char *key)
{
    Store &s = resolve();
    if (s.mode != KEPT) {
        return nullptr;
    }
    const json *section = find(s.doc["drivers"], s.section, "the section of " + s.section);
    const json *entries = section != nullptr ? find(*section, scope, scope) : nullptr;
    if (entries == nullptr) {
        return nullptr;
    }
    auto it = entries->find(key);
    return it == entries->end() ? nullptr : &*it;
}

void put(const std::string &scope, const char *key, const json &value)
{
    const json *kept = get(scope, key);
    Store &s = store();
    if (s.mode != KEPT || (kept != nullptr && *kept == value)) {
        return;
    }
    s.doc["drivers"][s.section][scope][key] = value;
    writeFile(s);
}

bool getRecord(const std::string &scope, const char *key, const FieldTable &table, void *record, uint32_t size)
{
    const json *kept = get(scope, key);
    if (kept == nullptr) {
        return false;
    }
    std::string error;
    if (!kept->is_object() || !applyFields(table, static_cast<uint8_t *>(record), size, *kept, error)) {
        stateError(scope + ": \"" + key + "\": " + (error.empty() ? "not an object" : error));
    }
    return true;
}

void putRecord(const std::string &scope, const char *key, const FieldTable &table, const void *record, uint32_t size)
{
    put(scope, key, recordToJson(table, record, size));
}

bool getBytes(const std::string &scope, const char *key, void *data, size_t size)
{
    const json *kept = get(scope, key);
    if (kept == nullptr) {
        return false;
    }
    /* Exactly the digits of size bytes, with nothing between them. */
    std::string bytes;
    if (!kept->is_string() || kept->get_ref<const std::string &>().size() != size * 2 ||
        !hexToBytes(kept->get_ref<const std::string &>(), bytes) || bytes.size() != size) {
        badValue(scope, key);
    }
    memcpy(data, bytes.data(), size);
    return true;
}

void putBytes(const std::string &scope, const char *key, const void *data, size_t size)
{
    put(scope, key, hexText(data, size));
}

bool getText(const std::string &scope, const char *key, std::string &text)
{
    const json *kept = get(scope, key);
    if (kept == nullptr) {
        return false;
    }
    if (!kept->is_string()) {
        badValue(scope, key);
    }
    text = kept->get<std::string>();
    return true;
}

bool getFlag(const std::string &scope, const char *key, bool &flag)
{
    const json *kept = get(scope, key);
    if (kept == nullptr) {
        return false;
    }
    if (!kept->is_boolean()) {
        badValue(scope, key);
    }
    flag = kept->get<bool>();
    return true;
}

void putText(const std::string &scope, const char *key, const std::string &text)
{
    put(scope, key, text);
}

void putFlag(const std::string &scope, const char *key, bool flag)
{
    put(scope, key, flag);
}

void putNumber(const std::string &scope, const char *key, uint64_t number)
{
    put(scope, key, number);
}

std::string adapterScope(const qirt_en_MgmtIFPciAddr &pci)
{
    char text[32];
    const uint16_t seg = pci.seg;
    snprintf(text, sizeof(text), "adapter %04x:%02x:%02x", seg, pci.bus, pci.dev);
    return text;
}

} // namespace state
} // namespace sim
