/*
 * qirtcli_common.h: output of qirtcli.
 *
 * Everything the tool prints goes to one buffered standard output. Text
 * written while the esxcli XML envelope is open is XML character data:
 * "&", "<" and ">" are escaped, so that driver text and user-given names can
 * never change the document's structure, and every byte that XML 1.0 cannot
 * carry (C0 controls other than tab, line feed and carriage return, bytes
 * outside valid UTF-8) becomes U+FFFD. Markup (the tags of the element
 * writers and the raw <string> frames) is written as it stands.
 */
#ifndef QIRTCLI_COMMON_H
#define QIRTCLI_COMMON_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

/*
 * Reopens on /dev/null whichever of descriptors 0, 1 and 2 is closed, the
 * opposite way round (0 write-only, 1 and 2 read-only), so that no file the
 * run opens takes a standard descriptor's place and a write to a closed
 * standard output fails. Called first of all; returns 0, or the error number
 * after a line on standard error when /dev/null cannot be opened.
 */
int out_open_standard_fds(void);

/* Output primitives. */
void out_init(void);
void out_markup(const char *markup);
void out_text(const char *text, size_t len);
void out_puts(const char *text); /* text, then a newline */
void out_printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void out_flush(void);

/* The 32-bit field at offset bytes into a packed record, read without assuming its alignment. */
inline uint32_t packed_u32_at(const void *record, size_t offset)
{
    uint32_t value = 0;
    memcpy(&value, static_cast<const uint8_t *>(record) + offset, sizeof(value));
    return value;
}

/* The decimal digits of value, as %llu writes them, into out (at least 20 bytes, not terminated); their count. */
size_t fmt_u64(char *out, uint64_t value);

/*
 * The exit status of the run: flushes and closes standard output, and when a
 * write, the flush or the close failed, writes "qirtcli: write error: %s"
 * with the system's text on standard error (once) and turns a status of 0
 * into 1; 1 and 64 are kept.
 */
int out_exit_status(int status);

/*
 * Ends the process with out_exit_status(status): the one way the tool leaves.
 * Defined weak, so that a test harness that runs the tool in its own process
 * can take it over.
 */
[[noreturn]] void qirtcli_exit(int status);

/*
 * A function qirtcli_exit calls, once standard output is closed, with the status the run ends
 * with, in place of ending it itself: the esxcli forms print what esxcli reads there.
 */
void out_set_exit_hook(void (*hook)(int status));

/*
 * A zeroed block of size bytes (at least one) from the C library's heap, or
 * nullptr; free() releases it. calloc gives a large block as fresh pages,
 * which the kernel zeroes when they are first touched, so the block costs
 * memory only where it is written. Defined weak, so that a test harness can
 * make it fail as it makes new (std::nothrow) fail.
 */
void *qirtcli_zeroed_block(size_t size);

/* Envelope, system log. The envelope's opening line and its closing line, as written. */
extern const char esxcli_xml_OutputOpen[];
extern const char esxcli_xml_OutputClose[];
void esxcli_xml_begin_output(void);
void esxcli_xml_end_output(void);
void mgmt_SyslogErr(const char *errMsg);

/* Element writers. */
void xml_format(const char *tag, const char *output);
void xml_string(const char *output);
void xml_bool(const char *output);
void xml_uint(uint32_t uInt);
void xml_uint64(uint64_t uInt);
void xml_list_begin(const char *type);
void xml_list_end(void);
void xml_field_begin(const char *fieldName);
void xml_field_end(void);
void xml_struct_begin(const char *typeName);
void xml_struct_end(void);
void xml_struct_str_field(const char *fieldName, const char *fieldString);
void xml_struct_bool_field(const char *fieldName, int isTrue);
void xml_struct_uint_field(const char *fieldName, uint32_t uInt);
void xml_struct_uint64_field(const char *fieldName, uint64_t uInt);

#endif /* QIRTCLI_COMMON_H */
