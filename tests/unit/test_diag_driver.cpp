/*
 * The simulated driver's diagnostics: the per-uplink flow counters and
 * tracer state last as long as the process, and the CR dump fills only the
 * arrays it is given, never past their size.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "qirtcli_en_mgmt.h"

namespace {

class DiagDriver : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_EQ(vmk_MgmtUserInit(&qirt5_en_MgmtSig, 401, &handle), VMK_OK);
    }
    void TearDown() override
    {
        vmk_MgmtUserDestroy(handle);
    }

    static qirt_en_MgmtIFParam param(const char *uplink)
    {
        qirt_en_MgmtIFParam p;
        memset(&p, 0, sizeof(p));
        memcpy(p.uplinkName, uplink, strnlen(uplink, sizeof(p.uplinkName) - 1));
        return p;
    }

    qirt_en_MgmtIFFlowsStatCounters flows(const char *uplink)
    {
        qirt_en_MgmtIFParam p = param(uplink);
        qirt_en_MgmtIFFlowsStatCounters c;
        memset(&c, 0, sizeof(c));
        EXPECT_EQ(vmk_MgmtUserCallbackInvokeInt(handle, 0, QIRT_EN_MGMTIF_CB_FLOWS_STAT_GET, 2, &p, &c), VMK_OK);
        EXPECT_EQ(uint32_t{p.status}, 0u);
        return c;
    }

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

    vmk_MgmtUserHandle handle = nullptr;
};

TEST_F(DiagDriver, CleanZeroesOnlyThatUplinksCounters)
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

TEST_F(DiagDriver, TracerStateLastsBetweenCalls)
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

TEST_F(DiagDriver, UnlistedUplinkIsNotFound)
{
    qirt_en_MgmtIFParam p = param("vmnic9");
    qirt_en_MgmtIFFlowsStatCounters c = {};
    EXPECT_EQ(vmk_MgmtUserCallbackInvokeInt(handle, 0, QIRT_EN_MGMTIF_CB_FLOWS_STAT_GET, 2, &p, &c), VMK_OK);
    EXPECT_EQ(uint32_t{p.status}, static_cast<uint32_t>(VMK_NOT_FOUND));
    qirt_en_MgmtIFFwTracerState s = {};
    EXPECT_EQ(vmk_MgmtUserCallbackInvokeInt(handle, 0, QIRT_EN_MGMTIF_CB_GET_FW_TRACER_STATE, 2, &p, &s),
              VMK_NOT_FOUND);
}

/* The default CR space holds 128 bytes: the driver writes whole words, at most the capacity it is given. */
TEST_F(DiagDriver, CrDumpStaysInsideTheArrays)
{
    const uint32_t kGuard = 16;
    struct Case {
        uint32_t capacity;
        uint32_t written;
    };
    const Case cases[] = {{0, 0}, {3, 0}, {4, 4}, {10, 8}, {128, 128}, {200, 128}};
    for (const Case &c : cases) {
        std::vector<uint8_t> data(c.capacity + kGuard, 0xaa);
        std::vector<uint8_t> offsets(c.capacity + kGuard, 0xaa);
        qirt_en_MgmtIFParam p = param("vmnic4");
        qirt_en_MgmtIFCrDumpOut dump;
        memset(&dump, 0, sizeof(dump));
        dump.dataBytes = c.capacity;
        dump.data = reinterpret_cast<uint32_t *>(data.data());
        dump.offsets = reinterpret_cast<uint32_t *>(offsets.data());
        ASSERT_EQ(vmk_MgmtUserCallbackInvokeInt(handle, 0, QIRT_EN_MGMTIF_CB_CR_DUMP, 2, &p, &dump), VMK_OK);
        EXPECT_EQ(uint32_t{p.status}, 0u);
        EXPECT_EQ(uint32_t{dump.totalSize}, 128u) << c.capacity;
        EXPECT_EQ(uint32_t{dump.writtenSize}, c.written) << c.capacity;
        for (uint32_t i = c.written; i < c.capacity + kGuard; i++) {
            EXPECT_EQ(data[i], 0xaa) << "capacity " << c.capacity << ", byte " << i;
            EXPECT_EQ(offsets[i], 0xaa) << "capacity " << c.capacity << ", byte " << i;
        }
        for (uint32_t w = 0; w < c.written / 4; w++) {
            uint32_t offset = 0;
            memcpy(&offset, offsets.data() + w * 4, sizeof(offset));
            EXPECT_EQ(offset, w * 4);
        }
    }
}

} // namespace
