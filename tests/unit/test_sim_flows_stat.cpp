/*
 * The simulated driver's flows statistics: each uplink's counters last as
 * long as the process, a clean zeroes only that uplink's, and an uplink the
 * driver does not list is not found.
 */
#include "sim_fixture.h"

namespace {

class SimFlowsStat : public SimDriver {
  protected:
    qirt_en_MgmtIFFlowsStatCounters flows(const char *uplink)
    {
        qirt_en_MgmtIFParam p = param(uplink);
        qirt_en_MgmtIFFlowsStatCounters c;
        memset(&c, 0, sizeof(c));
        EXPECT_EQ(vmk_MgmtUserCallbackInvokeInt(handle, 0, QIRT_EN_MGMTIF_CB_FLOWS_STAT_GET, 2, &p, &c), VMK_OK);
        EXPECT_EQ(uint32_t{p.status}, 0u);
        return c;
    }
};

TEST_F(SimFlowsStat, CleanZeroesOnlyThatUplinksCounters)
{
    const qirt_en_MgmtIFFlowsStatCounters before = flows("vmnic5");
    const qirt_en_MgmtIFFlowsStatCounters zero = {};
    ASSERT_NE(memcmp(&before, &zero, sizeof(zero)), 0);

    qirt_en_MgmtIFParam p = param("vmnic4");
    p.status = 0x0bad0001;
    ASSERT_EQ(vmk_MgmtUserCallbackInvokeInt(handle, 0, QIRT_EN_MGMTIF_CB_FLOWS_STAT_CLEAN, 1, &p), VMK_OK);
    EXPECT_EQ(uint32_t{p.status}, 0u);

    const qirt_en_MgmtIFFlowsStatCounters cleaned = flows("vmnic4");
    EXPECT_EQ(memcmp(&cleaned, &zero, sizeof(zero)), 0);
    const qirt_en_MgmtIFFlowsStatCounters after = flows("vmnic5");
    EXPECT_EQ(memcmp(&after, &before, sizeof(before)), 0);
}

TEST_F(SimFlowsStat, UnlistedUplinkIsNotFound)
{
    qirt_en_MgmtIFParam p = param("vmnic9");
    qirt_en_MgmtIFFlowsStatCounters c = {};
    EXPECT_EQ(vmk_MgmtUserCallbackInvokeInt(handle, 0, QIRT_EN_MGMTIF_CB_FLOWS_STAT_GET, 2, &p, &c), VMK_OK);
    EXPECT_EQ(uint32_t{p.status}, static_cast<uint32_t>(VMK_NOT_FOUND));
}

} // namespace
