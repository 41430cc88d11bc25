/* The esxcli XML element writers and the escaping of text inside the envelope. */
#include <gtest/gtest.h>

#include <stdio.h>

#include <functional>
#include <string>

#include "qirtcli_common.h"

namespace {

std::string capture(const std::function<void()> &write)
{
    ::testing::internal::CaptureStdout();
    write();
    out_flush();
    return ::testing::internal::GetCapturedStdout();
}

TEST(XmlWriter, FieldsTakeThreeLines)
{
    EXPECT_EQ(capture([] { xml_struct_uint_field("Max", 4294967295u); }),
              "<field name=\"Max\">\n<int>4294967295</int>\n</field>\n");
    EXPECT_EQ(capture([] { xml_struct_uint_field("Zero", 0); }), "<field name=\"Zero\">\n<int>0</int>\n</field>\n");
    EXPECT_EQ(capture([] { xml_struct_uint64_field("Big", 18446744073709551615ull); }),
              "<field name=\"Big\">\n<int>18446744073709551615</int>\n</field>\n");
    EXPECT_EQ(capture([] { xml_struct_bool_field("On", 7); }), "<field name=\"On\">\n<bool>true</bool>\n</field>\n");
    EXPECT_EQ(capture([] { xml_struct_bool_field("Off", 0); }), "<field name=\"Off\">\n<bool>false</bool>\n</field>\n");
    EXPECT_EQ(capture([] { xml_struct_str_field("Empty", ""); }),
              "<field name=\"Empty\">\n<string></string>\n</field>\n");
}

TEST(XmlWriter, DecimalsAsPrintfWritesThem)
{
    const uint64_t values[] = {
        0, 9, 10, 99, 100, 4294967295u, 4294967296u, 10000000000000000000u, 18446744073709551615u};
    for (const uint64_t v : values) {
        char expected[32];
        snprintf(expected, sizeof(expected), "%llu", static_cast<unsigned long long>(v));
        char got[20];
        EXPECT_EQ(std::string(got, fmt_u64(got, v)), expected);
    }
}

TEST(XmlWriter, ContainersOpenAndClose)
{
    EXPECT_EQ(capture([] {
                  xml_list_begin("structure");
                  xml_struct_begin("UplinkInfo");
                  xml_struct_end();
                  xml_list_end();
              }),
              "<list type=\"structure\">\n<structure typeName=\"UplinkInfo\">\n</structure>\n</list>\n");
}

TEST(XmlWriter, TextInsideTheEnvelopeIsEscaped)
{
    const std::string out = capture([] {
        esxcli_xml_begin_output();
        xml_string("a<b>&c");
        out_printf("ERROR: %s\n", "<&>");
        esxcli_xml_end_output();
        out_printf("%s\n", "<&> after the envelope");
    });
    EXPECT_EQ(out, "<?xml version=\"1.0\"?><output xmlns:esxcli=\"" QIRTCLI_TEST_NAMESPACE "\">\n"
                   "<string>a&lt;b&gt;&amp;c</string>\n"
                   "ERROR: &lt;&amp;&gt;\n"
                   "</output>\n"
                   "<&> after the envelope\n");
}

} // namespace

namespace {

struct SanitizeCase {
    const char *what;
    std::string in;
    std::string out;
};

const SanitizeCase kSanitize[] = {
    {"valid multi-byte characters pass", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
     "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
    {"tab, line feed and carriage return pass", "a\tb\nc\rd", "a\tb\nc\rd"},
    {"an ANSI escape sequence", "\x1b[31mred", "\xef\xbf\xbd[31mred"},
    {"a stray 0xff byte",
     "a\xff"
     "b",
     "a\xef\xbf\xbd"
     "b"},
    {"a NUL byte", std::string("a\0b", 3),
     "a\xef\xbf\xbd"
     "b"},
    {"a truncated sequence at the end", "ab\xe2\x82", "ab\xef\xbf\xbd\xef\xbf\xbd"},
    {"an overlong encoding", "\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},
    {"an encoded surrogate", "\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
    {"U+FFFF is no XML character", "\xef\xbf\xbf", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
    {"escapes and replacements together", "<\x01&>", "&lt;\xef\xbf\xbd&amp;&gt;"},
};

class Sanitize : public ::testing::TestWithParam<SanitizeCase> {};

TEST_P(Sanitize, TextInsideTheEnvelope)
{
    const SanitizeCase &c = GetParam();
    const std::string out = capture([&] {
        esxcli_xml_begin_output();
        out_markup("[");
        out_text(c.in.data(), c.in.size());
        out_markup("]");
        esxcli_xml_end_output();
    });
    const std::string begin = "<?xml version=\"1.0\"?><output xmlns:esxcli=\"" QIRTCLI_TEST_NAMESPACE "\">\n";
    EXPECT_EQ(out, begin + "[" + c.out + "]</output>\n") << c.what;
}

INSTANTIATE_TEST_SUITE_P(Bytes, Sanitize, ::testing::ValuesIn(kSanitize));

} // namespace
