/* sim_uplinks.cpp: the driver's list of uplinks. */
#include <string.h>

#include "sim_driver.h"

namespace sim {

// Copies at most QIRT_EN_MGMTIF_MAX_UPLINKS names, in list order; numOfUplinks counts the names
// copied, not those listed.
VMK_ReturnStatus drvGetUplinksList(Call &call)
{
    auto *list = reinterpret_cast<qirt_en_MgmtIFUplinksNamesList *>(call.parm[1]);
    const std::vector<Uplink> &all = uplinks();
    size_t n = all.size() < QIRT_EN_MGMTIF_MAX_UPLINKS ? all.size() : QIRT_EN_MGMTIF_MAX_UPLINKS;
    for (size_t i = 0; i < n; i++) {
        const std::string &name = all[i].name;
        // Copies up to 32 bytes and adds no terminator, so a name of 32 bytes or more has none.
        memcpy(list->uplinkName[i], name.data(), name.size() < 32 ? name.size() : 32);
    }
    list->numOfUplinks = static_cast<uint8_t>(n);
    list->status = VMK_OK;
    paramOf(call)->status = VMK_OK;
    return VMK_OK;
}

} // namespace sim
