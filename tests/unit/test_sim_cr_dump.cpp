/*
 * The simulated driver's CR dump fills only the arrays it is given, never
 * past their size.
 */
#include <vector>

#include "sim_fixture.h"

namespace {

class SimCrDump : public SimDriver {};

/* The default CR space holds 128 bytes: the driver writes whole words, at most the capacity it is given. */
TEST_F(SimCrDump, CrDumpStaysInsideTheArrays)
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
