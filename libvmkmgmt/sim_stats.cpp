/* sim_stats.cpp: not built yet: these callbacks answer VMK_NOT_SUPPORTED. */
#include "sim_driver.h"

namespace sim {

const FieldTable coalesceFields = {nullptr, 0};
const FieldTable statCountFields = {nullptr, 0};
const FieldTable statStringsFields = {nullptr, 0};
const FieldTable statCountersFields = {nullptr, 0};

VMK_ReturnStatus drvGetCoalesce(Call &call)
{
    return drvNotImplemented(call);
}

VMK_ReturnStatus drvGetStatCount(Call &call)
{
    return drvNotImplemented(call);
}

VMK_ReturnStatus drvGetStatStrings(Call &call)
{
    return drvNotImplemented(call);
}

VMK_ReturnStatus drvGetStatCounters(Call &call)
{
    return drvNotImplemented(call);
}

VMK_ReturnStatus drvGetRxQueuesStats(Call &call)
{
    return drvNotImplemented(call);
}

} // namespace sim
