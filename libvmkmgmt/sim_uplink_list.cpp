/*
 * sim_uplink_list.cpp: the driver's uplinks: the list of all of them, and
 * the uplinks of one PCI function.
 *
 * GET_UPLINK_BY_PCI_ADDR answers the listed uplinks whose PCI address ("pci"
 * of a scenario uplink) is the one asked for, at most two, in list order; no
 * uplink answers VMK_NOT_FOUND.
 */
#include <string.h>

#include "sim_driver.h"

namespace sim {

VMK_ReturnStatus drvGetUplinksList(Call &call)
{
    auto *list = reinterpret_cast<qirt_en_MgmtIFUplinksNamesList *>(call.parm[1]);
    const std::vector<Uplink> &all = uplinks();
    size_t n = all.size() < QIRT_EN_MGMTIF_MAX_UPLINKS ? all.size() : QIRT_EN_MGMTIF_MAX_UPLINKS;
    for (size_t i = 0; i < n; i++) {
        const std::string &name = all[i].name;
        memcpy(list->uplinkName[i], name.data(),
               name.size() < sizeof(list->uplinkName[i]) ? name.size() : sizeof(list->uplinkName[i]));
    }
    list->numOfUplinks = static_cast<uint8_t>(n);
    list->status = VMK_OK;
    paramOf(call)->status = VMK_OK;
    return VMK_OK;
}

VMK_ReturnStatus drvGetUplinkByPciAddr(Call &call)
{
    qirt_en_MgmtIFPciAddr want;
    memcpy(&want, call.parm[0], sizeof(want));
    auto *names = reinterpret_cast<qirt_en_MgmtIFUplinkNames *>(call.parm[1]);
    unsigned found = 0;
    for (const Uplink &u : uplinks()) {
        if (found == QIRT_EN_MGMTIF_MAX_PCI_UPLINKS) {
            break;
        }
        if (u.pci.seg == want.seg && u.pci.bus == want.bus && u.pci.dev == want.dev && u.pci.fn == want.fn) {
            memset(names->uplinkName[found], 0, sizeof(names->uplinkName[found]));
            memcpy(names->uplinkName[found], u.name.data(),
                   u.name.size() < sizeof(names->uplinkName[found]) ? u.name.size() : sizeof(names->uplinkName[found]));
            found++;
        }
    }
    names->numOfUplinks = static_cast<uint8_t>(found);
    names->status = found != 0 ? VMK_OK : VMK_NOT_FOUND;
    return VMK_OK;
}

} // namespace sim
