/*
 * qirtcli_common.cpp: output primitives, the esxcli XML envelope and element
 * writers, and the system-log writer.
 */
#include "qirtcli_common.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>
#include <unistd.h>

#include <memory>

#ifndef QIRTCLI_XML_NAMESPACE
#error "QIRTCLI_XML_NAMESPACE, the envelope's namespace URI, comes from the build (CMakeLists.txt)"
#endif

namespace {

/* One large buffer for standard output; flushed and closed by out_exit_status. */
char g_stdoutBuffer[1 << 16];

/* Set while the envelope is open: text is escaped from then on. */
bool g_envelopeOpen = false;

/*
 * The error number of the first failed write, flush or close of standard
 * output, 0 while none failed. After a failure nothing more is written: the
 * answer is lost, and the run ends with the error reported once.
 */
int g_writeError = 0;

void noteWriteError(void)
{
    if (g_writeError == 0) {
        g_writeError = errno != 0 ? errno : EIO;
    }
}

void writeBytes(const char *bytes, size_t len)
{
    if (len != 0 && g_writeError == 0 && fwrite_unlocked(bytes, 1, len, stdout) != len) {
        noteWriteError();
    }
}

const char *escapeFor(unsigned char c)
{
    switch (c) {
    case '&':
        return "&amp;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    default:
        return nullptr;
    }
}

/* U+FFFD, written in place of every byte XML 1.0 cannot carry. */
const char kReplacement[] = "\xef\xbf\xbd";

/*
 * Length of the valid UTF-8 sequence of a character XML 1.0 allows that
 * starts at text[i] (at least 2 bytes), or 0 when the byte starts none.
 */
size_t validSequence(const unsigned char *text, size_t i, size_t len)
{
    const unsigned char c = text[i];
    size_t need = 0;
    uint32_t cp = 0;
    if (c >= 0xc2 && c <= 0xdf) {
        need = 2;
        cp = c & 0x1fu;
    } else if (c >= 0xe0 && c <= 0xef) {
        need = 3;
        cp = c & 0x0fu;
    } else if (c >= 0xf0 && c <= 0xf4) {
        need = 4;
        cp = c & 0x07u;
    } else {
        return 0;
    }
    if (len - i < need) {
        return 0;
    }
    for (size_t k = 1; k < need; k++) {
        if ((text[i + k] & 0xc0u) != 0x80u) {
            return 0;
        }
        cp = (cp << 6) | (text[i + k] & 0x3fu);
    }
    const bool overlong = (need == 3 && cp < 0x800) || (need == 4 && cp < 0x10000);
    const bool surrogate = cp >= 0xd800 && cp <= 0xdfff;
    if (overlong || surrogate || cp > 0x10ffff || cp == 0xfffe || cp == 0xffff) {
        return 0;
    }
    return need;
}

/* Writes text as XML character data: markup characters escaped, what XML cannot carry replaced. */
void writeEscaped(const char *text, size_t len)
{
    const unsigned char *u = reinterpret_cast<const unsigned char *>(text);
    size_t start = 0;
    size_t i = 0;
    while (i < len) {
        const unsigned char c = u[i];
        if (c >= 0x20 && c < 0x80) {
            const char *esc = escapeFor(c);
            if (esc != nullptr) {
                writeBytes(text + start, i - start);
                writeBytes(esc, strlen(esc));
                start = i + 1;
            }
            i++;
            continue;
        }
        if (c == '\t' || c == '\n' || c == '\r') {
            i++;
            continue;
        }
        const size_t seq = c >= 0x80 ? validSequence(u, i, len) : 0;
        if (seq != 0) {
            i += seq;
            continue;
        }
        writeBytes(text + start, i - start);
        writeBytes(kReplacement, sizeof(kReplacement) - 1);
        i++;
        start = i;
    }
    writeBytes(text + start, len - start);
}

} // namespace

int out_open_standard_fds(void)
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; fd++) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        /* The opposite direction: a closed output stays unwritable, a closed input unreadable. */
        const int null = open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
        if (null < 0) {
            const int error = errno;
            fprintf(stderr, "qirtcli: /dev/null: %s\n", strerror(error));
            return error;
        }
        /* The lower descriptors are open, so the lowest free one is fd itself. */
        if (null != fd) {
            const int moved = dup2(null, fd);
            const int error = errno;
            close(null);
            if (moved != fd) {
                fprintf(stderr, "qirtcli: /dev/null: %s\n", strerror(error));
                return error;
            }
        }
    }
    return 0;
}

void out_init(void)
{
    setvbuf(stdout, g_stdoutBuffer, _IOFBF, sizeof(g_stdoutBuffer));
}

void out_markup(const char *markup)
{
    writeBytes(markup, strlen(markup));
}

void out_text(const char *text, size_t len)
{
    if (g_envelopeOpen) {
        writeEscaped(text, len);
    } else {
        writeBytes(text, len);
    }
}

void out_puts(const char *text)
{
    out_text(text, strlen(text));
    writeBytes("\n", 1);
}

void out_printf(const char *fmt, ...)
{
    char small[512];
    va_list ap;
    va_start(ap, fmt);
    // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized): va_start just above; the checker misses it for C++
    int n = vsnprintf(small, sizeof(small), fmt, ap);
    va_end(ap);
    if (n < 0) {
        return;
    }
    if (static_cast<size_t>(n) < sizeof(small)) {
        out_text(small, static_cast<size_t>(n));
        return;
    }
    std::unique_ptr<char[]> big(new (std::nothrow) char[static_cast<size_t>(n) + 1]);
    if (!big) {
        out_text(small, sizeof(small) - 1);
        return;
    }
    va_start(ap, fmt);
    vsnprintf(big.get(), static_cast<size_t>(n) + 1, fmt, ap);
    va_end(ap);
    out_text(big.get(), static_cast<size_t>(n));
}

size_t fmt_u64(char *out, uint64_t value)
{
    char reversed[20];
    size_t n = 0;
    do {
        reversed[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (size_t i = 0; i < n; i++) {
        out[i] = reversed[n - 1 - i];
    }
    return n;
}

void out_flush(void)
{
    if (fflush(stdout) != 0) {
        noteWriteError();
    }
}

int out_exit_status(int status)
{
    out_flush();
    if (fclose(stdout) != 0) {
        noteWriteError();
    }
    if (g_writeError == 0) {
        return status;
    }
    fprintf(stderr, "qirtcli: write error: %s\n", strerror(g_writeError));
    /* 1 and 64 keep their meaning; only a success becomes a failure. */
    return status == 0 ? 1 : status;
}

namespace {
void (*g_exitHook)(int status) = nullptr;
} // namespace

void out_set_exit_hook(void (*hook)(int status))
{
    g_exitHook = hook;
}

__attribute__((weak)) void qirtcli_exit(int status)
{
    const int finalStatus = out_exit_status(status);
    if (g_exitHook != nullptr) {
        g_exitHook(finalStatus);
    }
    exit(finalStatus);
}

__attribute__((weak)) void *qirtcli_zeroed_block(size_t size)
{
    return calloc(size != 0 ? size : 1, 1);
}

/* ---- Envelope ------------------------------------------------------------ */

const char esxcli_xml_OutputOpen[] = "<?xml version=\"1.0\"?><output xmlns:esxcli=\"" QIRTCLI_XML_NAMESPACE "\">\n";
const char esxcli_xml_OutputClose[] = "</output>\n";

void esxcli_xml_begin_output(void)
{
    out_markup(esxcli_xml_OutputOpen);
    g_envelopeOpen = true;
}

void esxcli_xml_end_output(void)
{
    out_markup(esxcli_xml_OutputClose);
    g_envelopeOpen = false;
}

/* ---- System log ---------------------------------------------------------- */

void mgmt_SyslogErr(const char *errMsg)
{
    openlog("qirtcli", LOG_PID | LOG_NDELAY, LOG_LOCAL0);
    syslog(LOG_ERR, "Error: %s", errMsg);
    closelog();
}

/* ---- Element writers ----------------------------------------------------- */

void xml_format(const char *tag, const char *output)
{
    out_markup("<");
    out_markup(tag);
    out_markup(">");
    out_text(output, strlen(output));
    out_markup("</");
    out_markup(tag);
    out_markup(">\n");
}

void xml_string(const char *output)
{
    xml_format("string", output);
}

void xml_bool(const char *output)
{
    xml_format("bool", output);
}

void xml_uint(uint32_t uInt)
{
    xml_uint64(uInt);
}

void xml_uint64(uint64_t uInt)
{
    char text[21];
    text[fmt_u64(text, uInt)] = '\0';
    xml_format("int", text);
}

static void xml_open_tag(const char *element, const char *attribute, const char *value)
{
    out_markup("<");
    out_markup(element);
    out_markup(" ");
    out_markup(attribute);
    out_markup("=\"");
    out_text(value, strlen(value));
    out_markup("\">\n");
}

void xml_list_begin(const char *type)
{
    xml_open_tag("list", "type", type);
}

void xml_list_end(void)
{
    out_markup("</list>\n");
}

void xml_field_begin(const char *fieldName)
{
    xml_open_tag("field", "name", fieldName);
}

void xml_field_end(void)
{
    out_markup("</field>\n");
}

void xml_struct_begin(const char *typeName)
{
    xml_open_tag("structure", "typeName", typeName);
}

void xml_struct_end(void)
{
    out_markup("</structure>\n");
}

void xml_struct_str_field(const char *fieldName, const char *fieldString)
{
    xml_field_begin(fieldName);
    xml_string(fieldString);
    xml_field_end();
}

void xml_struct_bool_field(const char *fieldName, int isTrue)
{
    xml_field_begin(fieldName);
    xml_bool(isTrue != 0 ? "true" : "false");
    xml_field_end();
}

void xml_struct_uint_field(const char *fieldName, uint32_t uInt)
{
    xml_field_begin(fieldName);
    xml_uint(uInt);
    xml_field_end();
}

void xml_struct_uint64_field(const char *fieldName, uint64_t uInt)
{
    xml_field_begin(fieldName);
    xml_uint64(uInt);
    xml_field_end();
}
