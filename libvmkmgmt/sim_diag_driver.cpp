/* sim_diag_driver.cpp: not built yet: these callbacks answer VMK_NOT_SUPPORTED. */
#include "sim_driver.h"

namespace sim {

const FieldTable flowsStatFields = {nullptr, 0};
const FieldTable asnScanFields = {nullptr, 0};
const FieldTable asnStatDumpResultFields = {nullptr, 0};
const FieldTable crDumpOutFields = {nullptr, 0};
const FieldTable fwTracerStateFields = {nullptr, 0};

VMK_ReturnStatus drvFlowsStatGet(Call &call)
{
    return drvNotImplemented(call);
}

VMK_ReturnStatus drvFlowsStatClean(Call &call)
{
    return drvNotImplemented(call);
}

VMK_ReturnStatus drvAsnScan(Call &call)
{
    return drvNotImplemented(call);
}

VMK_ReturnStatus drvAsnStatDump(Call &call)
{
    return drvNotImplemented(call);
}

VMK_ReturnStatus drvCrDump(Call &call)
{
    return drvNotImplemented(call);
}

VMK_ReturnStatus drvGetFwTracerState(Call &call)
{
    return drvNotImplemented(call);
}

VMK_ReturnStatus drvSetFwTracerState(Call &call)
{
    return drvNotImplemented(call);
}

} // namespace sim
