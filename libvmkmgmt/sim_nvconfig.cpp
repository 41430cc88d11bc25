/*
 * sim_nvconfig.cpp: the NV-config profiles the driver applies to an
 * adapter.
 *
 * SET_NV_CONFIG takes a profile on function 0 of a listed adapter:
 * VMK_NOT_FOUND for an address it does not drive, VMK_BAD_PARAM for another
 * function or a profile above 3, VMK_NOT_SUPPORTED for a profile of the
 * other kind of device. A Zenkor-5 (the embedded default) takes DEFAULT (0)
 * and ZR (3); a QV device (uplink "adapter": "QV") DEFAULT, DPU (1) and
 * QV_AS_ZR (2). Its "fields" (seg, bus, dev, fn,
 * nvConfigProfile, status, reapplyAfterReboot) set the answer, e.g.
 * {"reapplyAfterReboot": 1} for a profile to apply again after a reboot.
 * The profile applied to an adapter is kept from run to run (the state
 * file, sim_state.h: "nvConfigProfile" of "adapter ssss:bb:dd").
 */
#include "sim_driver.h"
#include "sim_state.h"

namespace sim {

namespace {

typedef qirt_en_MgmtIFNvConfig NvConfig;

/* The address is named by its parts, as in the PCI address record. */
constexpr uint32_t kSbdf = offsetof(NvConfig, sbdf);

const FieldDesc kNvConfigFields[] = {
    {"seg", kSbdf + offsetof(qirt_en_MgmtIFPciAddr, seg), F_U16, 0, 0, nullptr},
    {"bus", kSbdf + offsetof(qirt_en_MgmtIFPciAddr, bus), F_U8, 0, 0, nullptr},
    {"dev", kSbdf + offsetof(qirt_en_MgmtIFPciAddr, dev), F_U8, 0, 0, nullptr},
    {"fn", kSbdf + offsetof(qirt_en_MgmtIFPciAddr, fn), F_U8, 0, 0, nullptr},
    SIM_FIELD(NvConfig, nvConfigProfile, F_U32),
    SIM_FIELD(NvConfig, status, F_U32),
    SIM_FIELD(NvConfig, reapplyAfterReboot, F_U8),
};

const char *const kNvConfigUplinkKeys[] = {"adapter", nullptr};

} // namespace

const FieldTable nvConfigFields = fieldTable(kNvConfigFields);
const ScenarioKeys nvConfigKeys = {nullptr, kNvConfigUplinkKeys};

namespace {

/* The profiles (by number, as bits) that each kind of adapter accepts. */
const uint32_t kZenkorProfiles = 1u << 0 | 1u << 3;       /* DEFAULT, ZR */
const uint32_t kQvProfiles = 1u << 0 | 1u << 1 | 1u << 2; /* DEFAULT, DPU, QV_AS_ZR */

/* Whether the uplink is a port of a QV device: its scenario's "adapter", else a Zenkor-5. */
bool qvAdapter(const Call &call, const Uplink &u)
{
    std::string kind;
    if (!uplinkText(u, "adapter", kind)) {
        return false;
    }
    if (kind == "QV") {
        return true;
    }
    if (kind != "Zenkor-5") {
        keyError(call, "uplink " + u.name + ": \"adapter\" must be \"Zenkor-5\" or \"QV\"");
    }
    return false;
}

} // namespace

VMK_ReturnStatus drvSetNvConfig(Call &call)
{
    auto *rec = reinterpret_cast<qirt_en_MgmtIFNvConfig *>(call.parm[0]);
    const qirt_en_MgmtIFPciAddr sbdf = rec->sbdf;
    bool adapter = false;
    bool qv = false;
    for (const Uplink &u : uplinks()) {
        if (u.pci.seg == sbdf.seg && u.pci.bus == sbdf.bus && u.pci.dev == sbdf.dev) {
            adapter = true;
            qv = qv || qvAdapter(call, u);
        }
    }
    uint32_t status = VMK_OK;
    if (!adapter) {
        status = VMK_NOT_FOUND;
    } else if (sbdf.fn != 0 || rec->nvConfigProfile > 3) {
        /* A profile is set on the adapter through its first function. */
        status = VMK_BAD_PARAM;
    } else if (((qv ? kQvProfiles : kZenkorProfiles) >> rec->nvConfigProfile & 1u) == 0) {
        /* DPU and QV_AS_ZR configure a QV device, ZR a Zenkor: the other kind refuses them. */
        status = VMK_NOT_SUPPORTED;
    }
    rec->status = status;
    rec->reapplyAfterReboot = 0;
    if (status == VMK_OK) {
        const uint32_t profile = rec->nvConfigProfile;
        state::putNumber(state::adapterScope(sbdf), "nvConfigProfile", profile);
    }
    return VMK_OK;
}

} // namespace sim
