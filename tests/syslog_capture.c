/*
 * syslog_capture.c: preloaded by the golden suite in place of the system
 * log. Each call is appended as one line to the file named by
 * QIRT_SYSLOG_CAPTURE; nothing reaches the real system log.
 */
#define _GNU_SOURCE
/* The shim defines the functions that fortified headers turn into macros. */
#undef _FORTIFY_SOURCE
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <syslog.h>

static FILE *capture_open(void)
{
    const char *path = getenv("QIRT_SYSLOG_CAPTURE");
    return (path != NULL && path[0] != '\0') ? fopen(path, "a") : NULL;
}

void openlog(const char *ident, int option, int facility)
{
    FILE *f = capture_open();
    if (f != NULL) {
        fprintf(f, "openlog ident=%s option=0x%x facility=0x%x\n", ident ? ident : "(null)", (unsigned)option,
                (unsigned)facility);
        fclose(f);
    }
}

void vsyslog(int priority, const char *format, va_list ap)
{
    FILE *f = capture_open();
    if (f != NULL) {
        fprintf(f, "syslog priority=0x%x message=", (unsigned)priority);
        vfprintf(f, format, ap);
        fprintf(f, "|\n");
        fclose(f);
    }
}

void syslog(int priority, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    vsyslog(priority, format, ap);
    va_end(ap);
}

void __syslog_chk(int priority, int flag, const char *format, ...)
{
    (void)flag;
    va_list ap;
    va_start(ap, format);
    vsyslog(priority, format, ap);
    va_end(ap);
}

void __vsyslog_chk(int priority, int flag, const char *format, va_list ap)
{
    (void)flag;
    vsyslog(priority, format, ap);
}

void closelog(void)
{
    FILE *f = capture_open();
    if (f != NULL) {
        fprintf(f, "closelog\n");
        fclose(f);
    }
}
