/*
 * The management channel of our libvmkmgmt: the signature check against the
 * driver's own registration, and the refusals and copies of an invocation.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "qirtcli_en_mgmt.h"

namespace {

/* A private copy of the tool's signature that a case may damage. */
struct SignatureCopy {
    vmk_MgmtCallbackInfo rows[QIRT_EN_MGMT_API_NUM_CALLBACKS];
    vmk_MgmtApiSignature sig;
    SignatureCopy()
    {
        memcpy(rows, qirt_en_MgmtCallbacks, sizeof(rows));
        sig = qirt5_en_MgmtSig;
        sig.callbacks = rows;
    }
};

struct Mutation {
    const char *what;
    std::function<void(SignatureCopy &)> apply;
};

class SignatureMismatch : public ::testing::TestWithParam<Mutation> {};

TEST_P(SignatureMismatch, IsRefused)
{
    SignatureCopy copy;
    GetParam().apply(copy);
    vmk_MgmtUserHandle handle = nullptr;
    EXPECT_NE(vmk_MgmtUserInit(&copy.sig, 401, &handle), VMK_OK) << GetParam().what;
    EXPECT_EQ(handle, nullptr);
}

const Mutation kMutations[] = {
    {"version", [](SignatureCopy &c) { c.sig.version = 0x01020000; }},
    {"name", [](SignatureCopy &c) { strcpy(c.sig.name.string, "qirt4_en_mgmtIF"); }},
    {"vendor", [](SignatureCopy &c) { strcpy(c.sig.vendor.string, "Other"); }},
    {"one row less", [](SignatureCopy &c) { c.sig.numCallbacks = 38; }},
    {"rows 27 and 28 swapped", [](SignatureCopy &c) { std::swap(c.rows[27], c.rows[28]); }},
    {"a parameter size", [](SignatureCopy &c) { c.rows[3].parmSizes[1] = 1187; }},
    {"a direction", [](SignatureCopy &c) { c.rows[29].parmTypes[0] = VMK_MGMT_PARMTYPE_INOUT; }},
    {"a parameter count", [](SignatureCopy &c) { c.rows[12].numParms = 2; }},
    {"an unused slot", [](SignatureCopy &c) { c.rows[12].parmSizes[3] = 4; }},
    {"a location", [](SignatureCopy &c) { c.rows[0].location = VMK_MGMT_CALLBACK_USER; }},
    {"an id", [](SignatureCopy &c) { c.rows[38].callbackId = 55; }},
};

INSTANTIATE_TEST_SUITE_P(Fields, SignatureMismatch, ::testing::ValuesIn(kMutations));

class Channel : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_EQ(vmk_MgmtUserInit(&qirt5_en_MgmtSig, 401, &handle), VMK_OK);
    }
    void TearDown() override
    {
        vmk_MgmtUserDestroy(handle);
    }
    vmk_MgmtUserHandle handle = nullptr;
};

TEST_F(Channel, RefusesWhatTheSignatureDoesNotAllow)
{
    qirt_en_MgmtIFParam param = {};
    qirt_en_MgmtIFUplinksNamesList list = {};
    EXPECT_NE(vmk_MgmtUserCallbackInvokeInt(nullptr, 0, QIRT_EN_MGMTIF_CB_GET_UPLINKS_LIST, 2, &param, &list), 0);
    int notAHandle = 0;
    EXPECT_NE(vmk_MgmtUserCallbackInvokeInt(&notAHandle, 0, QIRT_EN_MGMTIF_CB_GET_UPLINKS_LIST, 2, &param, &list), 0);
    EXPECT_NE(vmk_MgmtUserCallbackInvokeInt(handle, 1, QIRT_EN_MGMTIF_CB_GET_UPLINKS_LIST, 2, &param, &list), 0);
    EXPECT_NE(vmk_MgmtUserCallbackInvokeInt(handle, 0, QIRT_EN_MGMTIF_CB_MAX, 2, &param, &list), 0);
    EXPECT_NE(vmk_MgmtUserCallbackInvokeInt(handle, 0, QIRT_EN_MGMTIF_CB_GET_UPLINKS_LIST, 1, &param), 0);
    EXPECT_EQ(list.numOfUplinks, 0);
    EXPECT_EQ(vmk_MgmtUserCallbackInvokeInt(handle, 0, QIRT_EN_MGMTIF_CB_GET_UPLINKS_LIST, 2, &param, &list), 0);
    EXPECT_EQ(list.numOfUplinks, 2);
    EXPECT_STREQ(reinterpret_cast<const char *>(list.uplinkName[0]), "vmnic4");
}

TEST_F(Channel, ClosedHandleIsRefused)
{
    vmk_MgmtUserHandle second = nullptr;
    ASSERT_EQ(vmk_MgmtUserInit(&qirt5_en_MgmtSig, 401, &second), VMK_OK);
    EXPECT_EQ(vmk_MgmtUserDestroy(second), VMK_OK);
    qirt_en_MgmtIFParam param = {};
    qirt_en_MgmtIFUplinksNamesList list = {};
    EXPECT_NE(vmk_MgmtUserCallbackInvokeInt(second, 0, QIRT_EN_MGMTIF_CB_GET_UPLINKS_LIST, 2, &param, &list), 0);
}

/* OUT records come back whole: what the driver wrote, then zeros, whatever the tool's record held before. */
TEST_F(Channel, OutRecordsComeBackWhole)
{
    qirt_en_MgmtIFParam param = {};
    strcpy(reinterpret_cast<char *>(param.uplinkName), "vmnic4");
    auto names = std::make_unique<qirt_en_MgmtIFStatStrings>();
    auto counters = std::make_unique<qirt_en_MgmtIFStatCounters>();
    memset(names.get(), 0xab, sizeof(*names));
    memset(counters.get(), 0xab, sizeof(*counters));

    ASSERT_EQ(vmk_MgmtUserCallbackInvokeInt(handle, 0, QIRT_EN_MGMTIF_CB_GET_STAT_STRINGS, 2, &param, names.get()), 0);
    ASSERT_EQ(vmk_MgmtUserCallbackInvokeInt(handle, 0, QIRT_EN_MGMTIF_CB_GET_STAT_COUNTERS, 2, &param, counters.get()),
              0);
    const uint32_t n = names->actualSize;
    ASSERT_GT(n, 1u);
    ASSERT_LT(n, static_cast<uint32_t>(QIRT_EN_MGMTIF_MAX_STATS));
    /* Packed fields are read by value: gtest would bind references to unaligned ones. */
    const uint32_t counted = counters->actualSize;
    ASSERT_EQ(counted, n);
    /* The last name and value the driver gave are there... */
    EXPECT_NE(names->strings[n - 1][0], 0);
    const uint64_t lastButOne = counters->counters[n - 2];
    EXPECT_NE(lastButOne, 0u);
    /* ...and everything past them is zero. */
    const size_t nameTail = strnlen(names->strings[n - 1], QIRT_EN_MGMTIF_STAT_NAME_LEN);
    const auto *afterNames = reinterpret_cast<const uint8_t *>(names->strings[n - 1]) + nameTail;
    const auto *namesEnd = reinterpret_cast<const uint8_t *>(names.get()) + sizeof(*names);
    EXPECT_EQ(std::count(afterNames, namesEnd, 0), namesEnd - afterNames);
    const auto *afterCounters = reinterpret_cast<const uint8_t *>(&counters->counters[n]);
    const auto *countersEnd = reinterpret_cast<const uint8_t *>(counters.get()) + sizeof(*counters);
    EXPECT_EQ(std::count(afterCounters, countersEnd, 0), countersEnd - afterCounters);
}

} // namespace
