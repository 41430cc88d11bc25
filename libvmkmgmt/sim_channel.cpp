/*
 * sim_channel.cpp: the management channel of our libvmkmgmt.
 *
 * vmk_MgmtUserInit compares the caller's API signature with the one the
 * simulated driver registered, field by field and row by row.
 * vmk_MgmtUserCallbackInvokeInt checks the handle, the instance, the id and
 * the parameter count, copies each parameter by its direction and exact
 * size, lets the driver answer on its own copies, and copies OUT and INOUT
 * parameters back.
 *
 * QIRT_SIM_LOG names a file to which every call is appended, one line each:
 *   init version=0x01020100 name=... vendor=... callbacks=39 cookie=401 -> 0
 *   invoke cb=27 n=2 sizes=36,1029 p1=<hex> p2=out -> 0
 *   destroy -> 0
 * A parameter the tool sends (IN, INOUT) is logged as the hex of its bytes,
 * with trailing zero bytes written as "+<count>z"; an OUT parameter as "out".
 */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <memory>
#include <utility>

#include "sim_internal.h"

namespace sim {

namespace {

/* The driver's registration. */
const vmk_revnum kVersion = 0x01020100;
const char kName[] = "qirt5_en_mgmtIF";
const char kVendor[] = "Brivanta";

struct Channel {
    uint64_t cookie;
};

std::vector<std::unique_ptr<Channel>> &channels()
{
    static std::vector<std::unique_ptr<Channel>> open;
    return open;
}

bool isOpen(vmk_MgmtUserHandle handle)
{
    if (handle == nullptr) {
        return false;
    }
    for (const auto &c : channels()) {
        if (c.get() == handle) {
            return true;
        }
    }
    return false;
}

std::map<std::pair<uint64_t, std::string>, unsigned> &callCounts()
{
    static std::map<std::pair<uint64_t, std::string>, unsigned> counts;
    return counts;
}

/* The log named at the first call: a run's environment does not change, and a dump makes one call per block. */
const char *logPath()
{
    static const char *const path = [] {
        const char *named = getenv("QIRT_SIM_LOG");
        return (named != nullptr && named[0] != '\0') ? named : nullptr;
    }();
    return path;
}

void logLine(const std::string &line)
{
    const char *path = logPath();
    if (path == nullptr) {
        return;
    }
    FILE *f = fopen(path, "a");
    if (f == nullptr) {
        return;
    }
    fprintf(f, "%s\n", line.c_str());
    fclose(f);
}

std::string hexOf(const uint8_t *bytes, uint32_t len)
{
    uint32_t used = len;
    while (used > 0 && bytes[used - 1] == 0) {
        used--;
    }
    std::string out = hexText(bytes, used);
    if (used < len) {
        out += "+" + std::to_string(len - used) + "z";
    }
    return out;
}

std::string statusText(VMK_ReturnStatus rc)
{
    char text[24];
    if (rc == VMK_OK) {
        return "0";
    }
    snprintf(text, sizeof(text), "0x%x", static_cast<unsigned>(rc));
    return text;
}

std::string nameOf(const vmk_Name &n)
{
    return std::string(n.string, strnlen(n.string, sizeof(n.string)));
}

/* Compares the caller's signature with the driver's; returns an empty text when they agree. */
std::string signatureMismatch(const vmk_MgmtApiSignature *sig)
{
    if (sig->version != kVersion) {
        return "version differs";
    }
    if (strncmp(sig->name.string, kName, sizeof(sig->name.string)) != 0) {
        return "name differs";
    }
    if (strncmp(sig->vendor.string, kVendor, sizeof(sig->vendor.string)) != 0) {
        return "vendor differs";
    }
    size_t count = 0;
    const DriverCallback *rows = driverCallbacks(&count);
    if (sig->numCallbacks < 0 || static_cast<size_t>(sig->numCallbacks) != count) {
        return "numCallbacks differs";
    }
    if (sig->callbacks == nullptr) {
        return "no callback table";
    }
    for (size_t r = 0; r < count; r++) {
        const vmk_MgmtCallbackInfo &t = sig->callbacks[r];
        const DriverCallback &d = rows[r];
        /* Texts are built only for a difference: every run checks all the rows. */
        const auto differs = [r](const std::string &what) {
            return "row " + std::to_string(r) + ": " + what + " differs";
        };
        if (t.location != VMK_MGMT_CALLBACK_KERNEL) {
            return differs("location");
        }
        if (t.synchronous != 1) {
            return differs("synchronous");
        }
        if (t.callbackId != d.id) {
            return differs("callbackId");
        }
        if (t.numParms != d.numParms) {
            return differs("numParms");
        }
        for (int p = 0; p < VMK_MGMT_MAX_CALLBACK_PARAMS; p++) {
            if (t.parmSizes[p] != d.parmSizes[p]) {
                return differs("parmSizes[" + std::to_string(p) + "]");
            }
            if (t.parmTypes[p] != d.parmTypes[p]) {
                return differs("parmTypes[" + std::to_string(p) + "]");
            }
        }
    }
    return std::string();
}

VMK_ReturnStatus invoke(const DriverCallback &cb, void *const toolParms[])
{
    Call call;
    call.id = cb.id;
    call.name = cb.name;
    call.numParms = cb.numParms;
    /* calloc: a large OUT copy comes as fresh zero pages, with no pass to clear it. */
    struct FreeBlock {
        void operator()(uint8_t *block) const
        {
            free(block);
        }
    };
    std::unique_ptr<uint8_t[], FreeBlock> copies[VMK_MGMT_MAX_CALLBACK_PARAMS];
    /* The log line is built only when there is a log: dumps make hundreds of thousands of calls. */
    const bool logging = logPath() != nullptr;
    std::string line;
    if (logging) {
        line = "invoke cb=" + std::to_string(cb.id) + " n=" + std::to_string(cb.numParms) + " sizes=";
    }
    for (int p = 0; p < VMK_MGMT_MAX_CALLBACK_PARAMS; p++) {
        call.parm[p] = nullptr;
        call.size[p] = 0;
        call.outWritten[p] = 0;
        if (p >= cb.numParms) {
            continue;
        }
        call.size[p] = cb.parmSizes[p];
        call.outWritten[p] = cb.parmSizes[p];
        const bool fromTool = cb.parmTypes[p] != VMK_MGMT_PARMTYPE_OUT;
        copies[p].reset(static_cast<uint8_t *>(fromTool ? malloc(cb.parmSizes[p]) : calloc(1, cb.parmSizes[p])));
        if (!copies[p]) {
            return VMK_NO_MEMORY;
        }
        if (fromTool) {
            memcpy(copies[p].get(), toolParms[p], cb.parmSizes[p]);
        }
        call.parm[p] = copies[p].get();
        if (logging) {
            line += (p ? "," : "") + std::to_string(cb.parmSizes[p]);
        }
    }
    for (int p = 0; p < cb.numParms && logging; p++) {
        line += " p" + std::to_string(p + 1) + "=" +
                (cb.parmTypes[p] == VMK_MGMT_PARMTYPE_OUT ? std::string("out") : hexOf(call.parm[p], call.size[p]));
    }

    if (cb.paramIndex >= 0) {
        const uint8_t *name = call.parm[cb.paramIndex];
        call.uplinkName.assign(reinterpret_cast<const char *>(name), strnlen(reinterpret_cast<const char *>(name), 32));
    }
    call.uplink = findUplink(call.uplinkName);
    call.seq = callCounts()[{cb.id, call.uplinkName}]++;

    /* Held for the whole call: the handler, the fields and the status all read it. */
    const std::shared_ptr<const json> held = resolveAnswer(cb.name, call.uplinkName, call.seq);
    call.answer = held.get();

    VMK_ReturnStatus rc = VMK_OK;
    const uint32_t forced = answerResult(call);
    if (forced != 0) {
        rc = static_cast<VMK_ReturnStatus>(forced);
    } else {
        rc = cb.handler(call);
    }

    /* A scenario's fields and status, and the hostile driver, may write anywhere in a record. */
    const auto writtenWhole = [&call]() {
        for (int p = 0; p < VMK_MGMT_MAX_CALLBACK_PARAMS; p++) {
            call.outWritten[p] = call.size[p];
        }
    };
    if (rc == VMK_OK && call.answer != nullptr) {
        writtenWhole();
        applyAnswer(cb, call);
    }

    /* The fuzzers' hostile driver has the last word on the answer. */
    if (hostileActive()) {
        writtenWhole();
        rc = hostileAnswer(cb, call, toolParms, rc);
    }

    if (rc == VMK_OK) {
        for (int p = 0; p < cb.numParms; p++) {
            if (cb.parmTypes[p] == VMK_MGMT_PARMTYPE_IN) {
                continue;
            }
            /* Whole records go back; what the answer did not write is the zeros of its OUT copy. */
            const uint32_t copied = cb.parmTypes[p] == VMK_MGMT_PARMTYPE_OUT && call.outWritten[p] < cb.parmSizes[p]
                                        ? call.outWritten[p]
                                        : cb.parmSizes[p];
            memcpy(toolParms[p], call.parm[p], copied);
            memset(static_cast<uint8_t *>(toolParms[p]) + copied, 0, cb.parmSizes[p] - copied);
        }
    }
    if (logging) {
        logLine(line + " -> " + statusText(rc));
    }
    return rc;
}

} // namespace

const DriverCallback *findDriverCallbackByName(const std::string &name)
{
    size_t count = 0;
    const DriverCallback *rows = driverCallbacks(&count);
    for (size_t i = 0; i < count; i++) {
        if (name == rows[i].name) {
            return &rows[i];
        }
    }
    return nullptr;
}

const FieldDesc *findAnswerField(const DriverCallback &cb, const std::string &key, int &parm)
{
    std::string name = key;
    int only = -1;
    if (name.size() > 2 && name[0] >= '1' && name[0] <= '4' && name[1] == '.') {
        only = name[0] - '1';
        name = name.substr(2);
    }
    for (int p = 0; p < cb.numParms; p++) {
        if ((only >= 0 && p != only) || cb.fields[p] == nullptr) {
            continue;
        }
        const FieldDesc *f = findField(*cb.fields[p], name);
        if (f != nullptr) {
            parm = p;
            return f;
        }
    }
    return nullptr;
}

VMK_ReturnStatus drvNotImplemented(Call &)
{
    return VMK_NOT_SUPPORTED;
}

} // namespace sim

using namespace sim;

extern "C" VMKMGMT_EXPORT VMK_ReturnStatus vmk_MgmtUserInit(vmk_MgmtApiSignature *signature, uint64_t cookie,
                                                            vmk_MgmtUserHandle *userHandle)
{
    loadScenario();
    /* The log line is built only when there is a log. */
    const bool logging = logPath() != nullptr;
    std::string line = "init";
    if (logging) {
        if (signature != nullptr) {
            char version[16];
            snprintf(version, sizeof(version), "0x%08x", signature->version);
            line += std::string(" version=") + version + " name=" + nameOf(signature->name) +
                    " vendor=" + nameOf(signature->vendor) + " callbacks=" + std::to_string(signature->numCallbacks);
        }
        line += " cookie=" + std::to_string(cookie);
    }
    if (signature == nullptr || userHandle == nullptr) {
        logLine(line + " -> " + statusText(VMK_BAD_PARAM) + " (no signature or handle)");
        return VMK_BAD_PARAM;
    }
    const std::string mismatch = signatureMismatch(signature);
    if (!mismatch.empty()) {
        logLine(line + " -> " + statusText(VMK_NOT_FOUND) + " (signature mismatch: " + mismatch + ")");
        return VMK_NOT_FOUND;
    }
    const uint32_t forced = initResult();
    if (forced != 0) {
        logLine(line + " -> " + statusText(static_cast<VMK_ReturnStatus>(forced)) + " (scenario)");
        return static_cast<VMK_ReturnStatus>(forced);
    }
    channels().push_back(std::unique_ptr<Channel>(new Channel{cookie}));
    *userHandle = channels().back().get();
    if (logging) {
        logLine(line + " -> 0");
    }
    return VMK_OK;
}

extern "C" VMKMGMT_EXPORT VMK_ReturnStatus vmk_MgmtUserCallbackInvokeInt(vmk_MgmtUserHandle userHandle,
                                                                         uint64_t instanceId, uint64_t callbackId,
                                                                         uint32_t numParams, ...)
{
    std::string line;
    if (logPath() != nullptr) {
        line = "invoke cb=" + std::to_string(callbackId) + " n=" + std::to_string(numParams);
    }
    if (!isOpen(userHandle)) {
        logLine(line + " -> " + statusText(VMK_INVALID_HANDLE) + " (no such handle)");
        return VMK_INVALID_HANDLE;
    }
    if (instanceId != 0) {
        logLine(line + " -> " + statusText(VMK_BAD_PARAM) + " (instance " + std::to_string(instanceId) + ")");
        return VMK_BAD_PARAM;
    }
    const DriverCallback *cb = findDriverCallback(callbackId);
    if (cb == nullptr) {
        logLine(line + " -> " + statusText(VMK_NOT_FOUND) + " (no such callback)");
        return VMK_NOT_FOUND;
    }
    if (numParams != cb->numParms) {
        logLine(line + " -> " + statusText(VMK_BAD_PARAM) + " (parameter count)");
        return VMK_BAD_PARAM;
    }
    void *parms[VMK_MGMT_MAX_CALLBACK_PARAMS] = {nullptr, nullptr, nullptr, nullptr};
    /* Exactly numParams pointers follow; the count was checked against the row above. */
    va_list ap;
    va_start(ap, numParams);
    for (uint32_t p = 0; p < numParams; p++) {
        parms[p] = va_arg(ap, void *);
    }
    va_end(ap);
    for (uint32_t p = 0; p < numParams; p++) {
        if (parms[p] == nullptr) {
            logLine(line + " -> " + statusText(VMK_BAD_PARAM) + " (null parameter)");
            return VMK_BAD_PARAM;
        }
    }
    try {
        return invoke(*cb, parms);
    } catch (const std::exception &e) {
        /* Nothing may unwind into the caller of a C interface. */
        logLine(line + " -> " + statusText(VMK_FAILURE) + " (driver error: " + e.what() + ")");
        return VMK_FAILURE;
    }
}

extern "C" VMKMGMT_EXPORT VMK_ReturnStatus vmk_MgmtUserDestroy(vmk_MgmtUserHandle userHandle)
{
    auto &open = channels();
    for (auto it = open.begin(); it != open.end(); ++it) {
        if (it->get() == userHandle) {
            open.erase(it);
            logLine("destroy -> 0");
            return VMK_OK;
        }
    }
    logLine("destroy -> " + statusText(VMK_INVALID_HANDLE));
    return VMK_INVALID_HANDLE;
}
