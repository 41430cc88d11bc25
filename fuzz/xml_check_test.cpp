/* The fuzzers' XML check: what it accepts and what it must refuse. */
#include <gtest/gtest.h>

#include <string>

#include "xml_check.h"

namespace {

struct Doc {
    const char *what;
    std::string text;
};

const char kHead[] = "<?xml version=\"1.0\"?>";

std::string doc(const std::string &body)
{
    return kHead + body;
}

const Doc kWellFormed[] = {
    {"the envelope with structures, fields and a list",
     doc("<output xmlns:esxcli=\"http://x/y\">\n<structure typeName=\"UplinkInfo\">\n<field name=\"Name\">\n"
         "<string>vmnic4</string>\n</field>\n</structure>\n<list type=\"string\">\n</list>\n</output>\n")},
    {"the five entities and character references", doc("<a>&amp;&lt;&gt;&quot;&apos;&#65;&#x1F600;&#xa;</a>")},
    {"text with tab, carriage return and multi-byte characters",
     doc("<a>\t\r\n\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xef\xbf\xbd</a>")},
    {"an empty element and single-quoted attributes", doc("<a b='1' c=\"2\"><d/></a>")},
    {"blanks around the root and inside tags", doc("\n<a  b = \"1\" ></a >\n\n")},
    {"\">\" and \"]]\" in text", doc("<a>]] > ]]</a>")},
};

const Doc kMalformed[] = {
    {"no declaration", "<a></a>"},
    {"another declaration", "<?xml version=\"1.1\"?><a></a>"},
    {"no root", doc("")},
    {"an element left open", doc("<a><b></b>")},
    {"the root left open", doc("<output>\n<string>x</string>\n")},
    {"end tags crossed", doc("<a><b></a></b>")},
    {"an end tag of another name", doc("<a></ab>")},
    {"an end tag without a start", doc("<a></a></a>")},
    {"two roots", doc("<a></a><b></b>")},
    {"text after the root", doc("<a></a>x")},
    {"text before the root", doc("x<a></a>")},
    {"a raw \"<\" in text", doc("<a>1 < 2</a>")},
    {"a raw \"&\" in text", doc("<a>fish & chips</a>")},
    {"an undefined entity", doc("<a>&nbsp;</a>")},
    {"a reference without its semicolon", doc("<a>&amp</a>")},
    {"a reference to a control character", doc("<a>&#1;</a>")},
    {"a reference beyond Unicode", doc("<a>&#x110000;</a>")},
    {"an empty character reference", doc("<a>&#;</a>")},
    {"\"]]>\" in text", doc("<a>]]></a>")},
    {"an escape character", doc("<a>\x1b[31m</a>")},
    {"a NUL byte", std::string(kHead) + "<a>" + std::string(1, '\0') + "</a>"},
    {"a stray 0xff byte", doc("<a>\xff</a>")},
    {"a lone continuation byte", doc("<a>\x80</a>")},
    {"a sequence cut short", doc("<a>\xc3</a>")},
    {"a sequence cut at the end of the document", doc("<a></a>\xe2\x82")},
    {"an overlong sequence", doc("<a>\xe0\x80\xaf</a>")},
    {"a surrogate", doc("<a>\xed\xa0\x80</a>")},
    {"U+FFFE", doc("<a>\xef\xbf\xbe</a>")},
    {"an unquoted attribute", doc("<a b=1></a>")},
    {"an attribute value not closed", doc("<a b=\"1></a>")},
    {"\"<\" in an attribute value", doc("<a b=\"<\"></a>")},
    {"a raw \"&\" in an attribute value", doc("<a b=\"&\"></a>")},
    {"an attribute given twice", doc("<a b=\"1\" b=\"2\"></a>")},
    {"attributes without a blank between", doc("<a b=\"1\"c=\"2\"></a>")},
    {"an attribute without a value", doc("<a b></a>")},
    {"a name starting with a digit", doc("<1a></1a>")},
    {"a start tag not closed", doc("<a")},
    {"a comment", doc("<a><!-- x --></a>")},
    {"a CDATA section", doc("<a><![CDATA[x]]></a>")},
    {"a processing instruction", doc("<a><?x y?></a>")},
};

TEST(XmlCheck, AcceptsWellFormedDocuments)
{
    for (const Doc &d : kWellFormed) {
        size_t where = 0;
        const char *why = fuzz::xmlCheck(d.text.data(), d.text.size(), &where);
        EXPECT_EQ(why, nullptr) << d.what << ": " << why << " at " << where;
    }
}

TEST(XmlCheck, RefusesMalformedDocuments)
{
    for (const Doc &d : kMalformed) {
        size_t where = 0;
        EXPECT_NE(fuzz::xmlCheck(d.text.data(), d.text.size(), &where), nullptr) << d.what;
    }
}

TEST(XmlCheck, NamesWhereTheFaultIs)
{
    const std::string text = doc("<a>ok\xff</a>");
    size_t where = 0;
    ASSERT_NE(fuzz::xmlCheck(text.data(), text.size(), &where), nullptr);
    EXPECT_EQ(where, text.find('\xff'));
}

} // namespace
