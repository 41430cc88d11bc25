/* sim_diag_dump.cpp: not built yet: these callbacks answer VMK_NOT_SUPPORTED. */
#include "sim_driver.h"

namespace sim {

const FieldTable steeringMoreFields = {nullptr, 0};
const FieldTable rscDumpConfigFields = {nullptr, 0};
const FieldTable rscMenuConfigFields = {nullptr, 0};

VMK_ReturnStatus drvSnifferEnable(Call &call)
{
    return drvNotImplemented(call);
}

VMK_ReturnStatus drvSnifferQuery(Call &call)
{
    return drvNotImplemented(call);
}

VMK_ReturnStatus drvSnifferDisable(Call &call)
{
    return drvNotImplemented(call);
}

VMK_ReturnStatus drvSteeringDump(Call &call)
{
    return drvNotImplemented(call);
}

VMK_ReturnStatus drvFwPagesStatDump(Call &call)
{
    return drvNotImplemented(call);
}

VMK_ReturnStatus drvResourceDump(Call &call)
{
    return drvNotImplemented(call);
}

VMK_ReturnStatus drvResourceMenu(Call &call)
{
    return drvNotImplemented(call);
}

} // namespace sim
