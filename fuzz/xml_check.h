/*
 * xml_check.h: a well-formedness check of one XML document, for the fuzzers.
 *
 * It reads the document in one pass without allocating (a fuzzed run may print
 * megabytes) and accepts what a conforming parser accepts of the vocabulary
 * qirtcli writes: the declaration <?xml version="1.0"?>, one root element,
 * elements with attributes, character data and the references &amp; &lt; &gt;
 * &quot; &apos; and &#...; of characters XML allows, in UTF-8. It rejects the
 * markup qirtcli never writes (comments, CDATA sections, processing
 * instructions, a document type) and names outside ASCII.
 */
#ifndef QIRTCLI_FUZZ_XML_CHECK_H
#define QIRTCLI_FUZZ_XML_CHECK_H

#include <stddef.h>

namespace fuzz {

/* nullptr when the document is well-formed, else what is wrong; *where is the offset of the fault. */
const char *xmlCheck(const char *doc, size_t len, size_t *where);

} // namespace fuzz

#endif
