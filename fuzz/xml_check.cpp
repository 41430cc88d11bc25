/* xml_check.cpp: see xml_check.h. */
#include "xml_check.h"

#include <stdint.h>
#include <string.h>

namespace fuzz {

namespace {

const size_t kMaxDepth = 256;
const size_t kMaxAttributes = 16;

struct Span {
    size_t at;
    size_t len;
};

class Checker {
  public:
    Checker(const char *doc, size_t len) : p_(reinterpret_cast<const unsigned char *>(doc)), n_(len) {}

    const char *run(size_t *where)
    {
        const char *why = document();
        *where = i_;
        return why;
    }

  private:
    const unsigned char *p_;
    size_t n_;
    size_t i_ = 0;
    Span stack_[kMaxDepth] = {};
    size_t depth_ = 0;

    bool at(const char *s) const
    {
        const size_t k = strlen(s);
        return n_ - i_ >= k && memcmp(p_ + i_, s, k) == 0;
    }
    bool end() const
    {
        return i_ >= n_;
    }
    static bool space(unsigned char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r';
    }
    void skipSpace()
    {
        while (!end() && space(p_[i_])) {
            i_++;
        }
    }
    static bool nameStart(unsigned char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
    }
    static bool nameChar(unsigned char c)
    {
        return nameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
    }
    static bool xmlChar(uint32_t cp)
    {
        return cp == 0x9 || cp == 0xa || cp == 0xd || (cp >= 0x20 && cp <= 0xd7ff) || (cp >= 0xe000 && cp <= 0xfffd) ||
               (cp >= 0x10000 && cp <= 0x10ffff);
    }

    /* One character of UTF-8 that XML allows; advances past it. */
    const char *character()
    {
        const unsigned char c = p_[i_];
        uint32_t cp = 0;
        size_t need = 0;
        if (c < 0x80) {
            cp = c;
        } else if (c >= 0xc2 && c <= 0xdf) {
            cp = c & 0x1fu;
            need = 1;
        } else if (c >= 0xe0 && c <= 0xef) {
            cp = c & 0x0fu;
            need = 2;
        } else if (c >= 0xf0 && c <= 0xf4) {
            cp = c & 0x07u;
            need = 3;
        } else {
            return "a byte that starts no UTF-8 character";
        }
        if (n_ - i_ <= need) {
            return "a UTF-8 character cut off at the end";
        }
        for (size_t k = 1; k <= need; k++) {
            if ((p_[i_ + k] & 0xc0u) != 0x80u) {
                return "a broken UTF-8 sequence";
            }
            cp = (cp << 6) | (p_[i_ + k] & 0x3fu);
        }
        if ((need == 2 && cp < 0x800) || (need == 3 && cp < 0x10000)) {
            return "an overlong UTF-8 sequence";
        }
        if (!xmlChar(cp)) {
            return "a character XML does not allow";
        }
        i_ += need + 1;
        return nullptr;
    }

    const char *name(Span *span)
    {
        if (end() || !nameStart(p_[i_])) {
            return "a name expected";
        }
        span->at = i_;
        while (!end() && nameChar(p_[i_])) {
            i_++;
        }
        span->len = i_ - span->at;
        return nullptr;
    }

    /* After "&": a reference to one of the five entities or to a character XML allows. */
    const char *reference()
    {
        i_++;
        if (at("#x") || at("#")) {
            const bool hex = at("#x");
            i_ += hex ? 2 : 1;
            uint32_t cp = 0;
            size_t digits = 0;
            while (!end() && p_[i_] != ';') {
                const unsigned char c = p_[i_];
                uint32_t d = 0;
                if (c >= '0' && c <= '9') {
                    d = c - '0';
                } else if (hex && c >= 'a' && c <= 'f') {
                    d = c - 'a' + 10;
                } else if (hex && c >= 'A' && c <= 'F') {
                    d = c - 'A' + 10;
                } else {
                    return "a bad character reference";
                }
                cp = cp * (hex ? 16 : 10) + d;
                if (cp > 0x10ffff) {
                    return "a character reference beyond Unicode";
                }
                digits++;
                i_++;
            }
            if (end() || digits == 0 || !xmlChar(cp)) {
                return "a bad character reference";
            }
            i_++;
            return nullptr;
        }
        static const char *const kEntities[] = {"amp;", "lt;", "gt;", "quot;", "apos;"};
        for (const char *e : kEntities) {
            if (at(e)) {
                i_ += strlen(e);
                return nullptr;
            }
        }
        return "a reference to an entity that is not defined";
    }

    const char *attributeValue()
    {
        if (end() || (p_[i_] != '"' && p_[i_] != '\'')) {
            return "an attribute value must be quoted";
        }
        const unsigned char quote = p_[i_++];
        while (!end() && p_[i_] != quote) {
            const char *why = nullptr;
            if (p_[i_] == '<') {
                return "\"<\" in an attribute value";
            }
            why = p_[i_] == '&' ? reference() : character();
            if (why != nullptr) {
                return why;
            }
        }
        if (end()) {
            return "an attribute value not closed";
        }
        i_++;
        return nullptr;
    }

    /* After "<": a start tag; pushes the element unless it is empty ("/>"). */
    const char *startTag()
    {
        Span element = {0, 0};
        const char *why = name(&element);
        if (why != nullptr) {
            return why;
        }
        Span attributes[kMaxAttributes] = {};
        size_t count = 0;
        for (;;) {
            const size_t before = i_;
            skipSpace();
            if (end()) {
                return "a start tag not closed";
            }
            if (at("/>")) {
                i_ += 2;
                return nullptr;
            }
            if (p_[i_] == '>') {
                i_++;
                if (depth_ == kMaxDepth) {
                    return "elements nested too deep";
                }
                stack_[depth_++] = element;
                return nullptr;
            }
            if (i_ == before) {
                return "no blank before an attribute";
            }
            Span attribute = {0, 0};
            why = name(&attribute);
            if (why != nullptr) {
                return why;
            }
            for (size_t k = 0; k < count; k++) {
                if (attributes[k].len == attribute.len &&
                    memcmp(p_ + attributes[k].at, p_ + attribute.at, attribute.len) == 0) {
                    return "an attribute given twice";
                }
            }
            if (count == kMaxAttributes) {
                return "too many attributes";
            }
            attributes[count++] = attribute;
            skipSpace();
            if (end() || p_[i_] != '=') {
                return "\"=\" expected after an attribute name";
            }
            i_++;
            skipSpace();
            why = attributeValue();
            if (why != nullptr) {
                return why;
            }
        }
    }

    /* After "</": the end tag of the innermost open element. */
    const char *endTag()
    {
        Span element = {0, 0};
        const char *why = name(&element);
        if (why != nullptr) {
            return why;
        }
        if (depth_ == 0) {
            return "an end tag without its start";
        }
        const Span open = stack_[--depth_];
        if (open.len != element.len || memcmp(p_ + open.at, p_ + element.at, element.len) != 0) {
            return "an end tag that does not match the open element";
        }
        skipSpace();
        if (end() || p_[i_] != '>') {
            return "an end tag not closed";
        }
        i_++;
        return nullptr;
    }

    const char *document()
    {
        static const char kDeclaration[] = "<?xml version=\"1.0\"?>";
        if (!at(kDeclaration)) {
            return "the document does not start with the XML declaration";
        }
        i_ += sizeof(kDeclaration) - 1;
        skipSpace();
        if (end() || p_[i_] != '<') {
            return "no root element";
        }
        bool rootDone = false;
        while (!end()) {
            const char *why = nullptr;
            if (rootDone) {
                skipSpace();
                if (!end()) {
                    return "content after the root element";
                }
                break;
            }
            if (at("</")) {
                i_ += 2;
                why = endTag();
            } else if (at("<!") || at("<?")) {
                return "markup qirtcli never writes (comment, CDATA, declaration or instruction)";
            } else if (p_[i_] == '<') {
                i_++;
                why = startTag();
            } else if (depth_ == 0) {
                return "text outside the root element";
            } else if (p_[i_] == '&') {
                why = reference();
            } else if (at("]]>")) {
                return "\"]]>\" in character data";
            } else {
                why = character();
            }
            if (why != nullptr) {
                return why;
            }
            rootDone = depth_ == 0;
        }
        if (depth_ != 0) {
            return "elements not closed at the end of the document";
        }
        return nullptr;
    }
};

} // namespace

const char *xmlCheck(const char *doc, size_t len, size_t *where)
{
    Checker checker(doc, len);
    return checker.run(where);
}

} // namespace fuzz
