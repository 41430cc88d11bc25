/* The text form of an answer: the text of the tool's envelope in one CDATA string. */
#include <gtest/gtest.h>

#include <string>

#include "qirtcli_common.h"
#include "qirtcli_esxcli_form.h"

namespace {

std::string envelope(const std::string &body)
{
    return std::string(esxcli_xml_OutputOpen) + body + esxcli_xml_OutputClose;
}

/* The text form of an answer, or "refused". */
std::string textForm(const std::string &answer)
{
    EsxcliBytes out;
    if (!esxcli_form_TextAnswer(answer.data(), answer.size(), out)) {
        return "refused";
    }
    return std::string(out.data(), out.size());
}

TEST(EsxcliTextForm, TextUnescapedInOneCdataString)
{
    EXPECT_EQ(textForm(envelope("CR Dump vmnic4 size: 8\n0x0 &lt;a &amp; b&gt;\n")),
              envelope("<string><![CDATA[CR Dump vmnic4 size: 8\n0x0 <a & b>\n]]></string>\n"));
    EXPECT_EQ(textForm(envelope("")), envelope("<string><![CDATA[]]></string>\n"));
}

TEST(EsxcliTextForm, EveryEndOfSectionSplit)
{
    /* "]]>" in the text, escaped by the tool as "]]&gt;", at the start, in the middle, twice in a row. */
    EXPECT_EQ(textForm(envelope("]]&gt;a]]&gt;]]&gt;")),
              envelope("<string><![CDATA[]]]]><![CDATA[>a]]]]><![CDATA[>]]]]><![CDATA[>]]></string>\n"));
    EXPECT_EQ(textForm(envelope("]]]&gt;")), envelope("<string><![CDATA[]]]]]><![CDATA[>]]></string>\n"));
}

TEST(EsxcliTextForm, OnlyTheTextOfOneEnvelope)
{
    EXPECT_EQ(textForm("ERROR: Specified \"vmnic9\" not recognized by Brivanta driver\n"), "refused");
    EXPECT_EQ(textForm(std::string(esxcli_xml_OutputOpen) + "text without its closing line\n"), "refused");
}

} // namespace
