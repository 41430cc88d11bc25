/* en_mgmt_strtoint: the conversion of numeric option arguments. */
#include <gtest/gtest.h>

#include <string>

#include "qirtcli_common.h"
#include "qirtcli_en_mgmt.h"

namespace {

struct StrtointCase {
    const char *text;
    int rc;
    int value; /* expected value when rc is 0 */
    const char *printed;
};

const StrtointCase kCases[] = {
    {"10", 0, 10, ""},
    {"0x10", 0, 16, ""},
    {"010", 0, 8, ""},
    {"-1", 0, -1, ""},
    {"  42", 0, 42, ""},
    {"", 0, 0, ""},
    {"4294967297", 0, 1, ""},  /* cut to the low 32 bits */
    {"0xffffffff", 0, -1, ""}, /* stored as the int with those bits */
    {"5k", -1, 1234, "ERROR: Failed to convert '5k' to uint32\n"},
    {"0x", -1, 1234, "ERROR: Failed to convert '0x' to uint32\n"},
    {"12 ", -1, 1234, "ERROR: Failed to convert '12 ' to uint32\n"},
    {"09", -1, 1234, "ERROR: Failed to convert '09' to uint32\n"},
};

class StrtointTest : public ::testing::TestWithParam<StrtointCase> {};

TEST_P(StrtointTest, ConvertsOrLeavesTheTargetAlone)
{
    const StrtointCase &c = GetParam();
    int number = 1234;
    ::testing::internal::CaptureStdout();
    const int rc = en_mgmt_strtoint(c.text, &number, 0);
    out_flush();
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(number, c.value);
    EXPECT_EQ(printed, c.printed);
}

INSTANTIATE_TEST_SUITE_P(Texts, StrtointTest, ::testing::ValuesIn(kCases));

} // namespace
