/*
 * The simulated driver's firmware tracer: each uplink's state lasts as long
 * as the process, and an uplink the driver does not list is not found (the
 * call's result: the Param record goes in only).
 */
#include "sim_fixture.h"

namespace {

class SimFwTracer : public SimDriver {
  protected:
    uint32_t setTracer(const char *uplink, uint32_t state)
    {
        qirt_en_MgmtIFParam p = param(uplink);
        qirt_en_MgmtIFFwTracerState s;
        memset(&s, 0, sizeof(s));
        s.state = state;
        EXPECT_EQ(vmk_MgmtUserCallbackInvokeInt(handle, 0, QIRT_EN_MGMTIF_CB_SET_FW_TRACER_STATE, 2, &p, &s), VMK_OK);
        return uint32_t{s.state};
    }

    uint32_t tracer(const char *uplink)
    {
        qirt_en_MgmtIFParam p = param(uplink);
        qirt_en_MgmtIFFwTracerState s;
        memset(&s, 0, sizeof(s));
        EXPECT_EQ(vmk_MgmtUserCallbackInvokeInt(handle, 0, QIRT_EN_MGMTIF_CB_GET_FW_TRACER_STATE, 2, &p, &s), VMK_OK);
        return uint32_t{s.state};
    }
};

TEST_F(SimFwTracer, TracerStateLastsBetweenCalls)
{
    struct Step {
        const char *uplink;
        uint32_t requested;
    };
    const Step steps[] = {
        {"vmnic5", QIRT_EN_MGMT_IF_FW_TRACER_ENABLED},  {"vmnic4", QIRT_EN_MGMT_IF_FW_TRACER_DISABLED},
        {"vmnic5", QIRT_EN_MGMT_IF_FW_TRACER_DISABLED}, {"vmnic4", QIRT_EN_MGMT_IF_FW_TRACER_ENABLED},
        {"vmnic5", QIRT_EN_MGMT_IF_FW_TRACER_ENABLED},
    };
    for (const Step &s : steps) {
        EXPECT_EQ(setTracer(s.uplink, s.requested), s.requested) << s.uplink;
        EXPECT_EQ(tracer(s.uplink), s.requested) << s.uplink;
    }
    EXPECT_EQ(tracer("vmnic4"), static_cast<uint32_t>(QIRT_EN_MGMT_IF_FW_TRACER_ENABLED));
}

TEST_F(SimFwTracer, UnlistedUplinkIsNotFound)
{
    qirt_en_MgmtIFParam p = param("vmnic9");
    qirt_en_MgmtIFFwTracerState s = {};
    EXPECT_EQ(vmk_MgmtUserCallbackInvokeInt(handle, 0, QIRT_EN_MGMTIF_CB_GET_FW_TRACER_STATE, 2, &p, &s),
              VMK_NOT_FOUND);
}

} // namespace
