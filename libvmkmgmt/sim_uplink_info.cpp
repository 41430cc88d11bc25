/* sim_uplink_info.cpp: not built yet: these callbacks answer VMK_NOT_SUPPORTED. */
#include "sim_driver.h"

namespace sim {

const FieldTable drvInfoFields = {nullptr, 0};
const FieldTable permAddrFields = {nullptr, 0};
const FieldTable uplinkStatusFields = {nullptr, 0};
const FieldTable linkStatusFields = {nullptr, 0};
const FieldTable wolFields = {nullptr, 0};

VMK_ReturnStatus drvGetDrvInfo(Call &call)
{
    return drvNotImplemented(call);
}

VMK_ReturnStatus drvGetPermanentMacAddr(Call &call)
{
    return drvNotImplemented(call);
}

VMK_ReturnStatus drvGetUplinkStatus(Call &call)
{
    return drvNotImplemented(call);
}

VMK_ReturnStatus drvGetLinkStatus(Call &call)
{
    return drvNotImplemented(call);
}

VMK_ReturnStatus drvGetWol(Call &call)
{
    return drvNotImplemented(call);
}

VMK_ReturnStatus drvGetPciAddr(Call &call)
{
    return drvNotImplemented(call);
}

VMK_ReturnStatus drvGetUplinkByPciAddr(Call &call)
{
    return drvNotImplemented(call);
}

} // namespace sim
