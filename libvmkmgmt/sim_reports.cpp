/* sim_reports.cpp: not built yet: these callbacks answer VMK_NOT_SUPPORTED. */
#include "sim_driver.h"

namespace sim {

const FieldTable nvConfigFields = {nullptr, 0};

VMK_ReturnStatus drvGetRssEngine(Call &call)
{
    return drvNotImplemented(call);
}

VMK_ReturnStatus drvGetDvxInfo(Call &call)
{
    return drvNotImplemented(call);
}

VMK_ReturnStatus drvGetVportInfo(Call &call)
{
    return drvNotImplemented(call);
}

VMK_ReturnStatus drvGetConnTrack(Call &call)
{
    return drvNotImplemented(call);
}

VMK_ReturnStatus drvGetUplinkProps(Call &call)
{
    return drvNotImplemented(call);
}

VMK_ReturnStatus drvGetTimeoutConfig(Call &call)
{
    return drvNotImplemented(call);
}

VMK_ReturnStatus drvSetNvConfig(Call &call)
{
    return drvNotImplemented(call);
}

} // namespace sim
