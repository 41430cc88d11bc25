/* sim_ecn.cpp: not built yet: these callbacks answer VMK_NOT_SUPPORTED. */
#include "sim_driver.h"

namespace sim {

const FieldTable ecnParamsFields = {nullptr, 0};

VMK_ReturnStatus drvEcnCmd(Call &call)
{
    return drvNotImplemented(call);
}

} // namespace sim
