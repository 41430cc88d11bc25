/*
 * qirtcli_esxcli_form.cpp: the esxcli and support-bundle forms (see the header).
 *
 * In an esxcli form the tool runs as it always does, with what it prints kept in memory; when it
 * leaves, its answer and its exit status are read and the form is printed. The every-uplink form
 * runs the tool in a child process for each uplink. Nothing here changes the tool's own output.
 */
#include "qirtcli_esxcli_form.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "qirtcli_common.h"
#include "qirtcli_en_mgmt.h"
#include "qirtcli_return_codes.h"

namespace {

enum Form { FORM_NONE, FORM_STRUCTURED, FORM_TEXT, FORM_EVERY_UPLINK };

struct FormWord {
    const char *word;
    Form form;
};

const FormWord kFormWords[] = {
    {"--esxcli", FORM_STRUCTURED},
    {"--esxcli=text", FORM_TEXT},
    {"--every-uplink", FORM_EVERY_UPLINK},
};

/* The characters a word of an esxcli command line may hold, besides letters and digits. */
const char kWordPunctuation[] = "._-:/=+@";

const char kRefusal[] = "ERROR: A value given through esxcli may hold only letters, digits and . _ - : / = + @\n";

/* The words of the every-uplink form's command line: the program, -n UPLINK and the rest. */
const int kMaxEveryUplinkWords = 16;
char *g_childArgv[kMaxEveryUplinkWords + 4];
char g_uplinkName[QIRT_EN_MGMTIF_UPLINK_NAME_LEN + 1];
char g_nameOption[] = "-n";

/* Writes to standard output; false when a write failed. */
bool writeAll(const char *bytes, size_t len)
{
    while (len != 0) {
        ssize_t n = write(STDOUT_FILENO, bytes, len);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        bytes += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

bool writeText(const char *text)
{
    return writeAll(text, strlen(text));
}

Form formOf(const char *word)
{
    for (const FormWord &f : kFormWords) {
        if (strcmp(word, f.word) == 0) {
            return f.form;
        }
    }
    return FORM_NONE;
}

bool wordChar(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != '\0' && strchr(kWordPunctuation, c) != nullptr);
}

/* The word without one pair of single quotes around the whole of it; nullptr when it is refused. */
char *checkedWord(char *word)
{
    size_t len = strlen(word);
    if (len >= 2 && word[0] == '\'' && word[len - 1] == '\'') {
        word[len - 1] = '\0';
        word++;
        len -= 2;
    }
    if (len == 0) {
        return nullptr;
    }
    for (size_t i = 0; i < len; i++) {
        if (!wordChar(static_cast<unsigned char>(word[i]))) {
            return nullptr;
        }
    }
    return word;
}

bool startsWith(const char *text, size_t len, const char *prefix)
{
    const size_t n = strlen(prefix);
    return len >= n && memcmp(text, prefix, n) == 0;
}

/*
 * Appends to out the character data text[0..len) stands for: the tool escapes "&", "<" and ">"
 * in text inside the envelope, and writes nothing else as an entity.
 */
bool appendUnescaped(EsxcliBytes &out, const char *text, size_t len)
{
    struct Entity {
        const char *name;
        char c;
    };
    static const Entity kEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}};
    size_t start = 0;
    for (size_t i = 0; i < len; i++) {
        if (text[i] != '&') {
            continue;
        }
        for (const Entity &e : kEntities) {
            if (startsWith(text + i, len - i, e.name)) {
                if (!out.append(text + start, i - start) || !out.append(&e.c, 1)) {
                    return false;
                }
                i += strlen(e.name) - 1;
                start = i + 1;
                break;
            }
        }
    }
    return out.append(text + start, len - start);
}

/* What the tool printed, and the exit status it ended with. */
struct Run {
    const char *out;
    size_t len;
    int status;
};

bool succeeded(int status)
{
    return status == 0 || status == QIRTCLI_RET_PF_NOT_INITIALIZED;
}

int waitFor(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return status;
}

/*
 * The run's "ERROR" lines, into lines. Inside the envelope a line's markup (the frames and tags
 * around the text) is taken off and its text unescaped; before the envelope opened, text is as
 * written. outside counts the lines whose text stands outside every <string> frame: the tool's own
 * error lines, not the text of a driver's report.
 */
bool errorLines(const Run &run, EsxcliBytes &lines, unsigned &outside)
{
    const char *out = run.out;
    const size_t len = run.len;
    const bool enveloped = startsWith(out, len, esxcli_xml_OutputOpen);
    size_t pos = enveloped ? strlen(esxcli_xml_OutputOpen) : 0;
    int frames = 0;
    outside = 0;
    while (pos < len) {
        const char *nl = static_cast<const char *>(memchr(out + pos, '\n', len - pos));
        const size_t end = nl != nullptr ? static_cast<size_t>(nl - out) : len;
        EsxcliBytes text;
        bool ok = true;
        int textFrames = -1; /* the frames around the line's first text */
        size_t start = pos;
        size_t i = pos;
        while (enveloped && i < end && ok) {
            if (out[i] != '<') {
                if (textFrames < 0) {
                    textFrames = frames;
                }
                i++;
                continue;
            }
            const char *close = static_cast<const char *>(memchr(out + i, '>', end - i));
            const size_t after = close != nullptr ? static_cast<size_t>(close - out) + 1 : end;
            if (startsWith(out + i, after - i, "<string>")) {
                frames++;
            } else if (startsWith(out + i, after - i, "</string>")) {
                frames--;
            }
            ok = text.append(out + start, i - start);
            i = after;
            start = i;
        }
        EsxcliBytes line;
        if (enveloped) {
            ok = ok && text.append(out + start, end - start) && appendUnescaped(line, text.data(), text.size());
        } else {
            ok = line.append(out + pos, end - pos);
            textFrames = 0;
        }
        if (!ok) {
            return false;
        }
        if (startsWith(line.data(), line.size(), "ERROR")) {
            if (!lines.append(line.data(), line.size()) || !lines.append("\n", 1)) {
                return false;
            }
            if (textFrames <= 0) {
                outside++;
            }
        }
        pos = end + 1;
    }
    return true;
}

/* A failure as esxcli shows it: the "ERROR" lines alone (a line of their own when there are none). */
void writeFailure(const Run &run, const EsxcliBytes &lines)
{
    if (lines.size() != 0) {
        writeAll(lines.data(), lines.size());
        return;
    }
    char fallback[96];
    snprintf(fallback, sizeof(fallback), "ERROR: qirtcli ended with exit status %d\n", run.status);
    writeText(fallback);
}

[[noreturn]] void fail(const char *line)
{
    writeText(line);
    qirtcli_exit(1);
}

/* The form of this run, and what the tool prints while it runs. */
Form g_form = FORM_NONE;
char *g_captured = nullptr;
size_t g_capturedLen = 0;

/*
 * The end of a run in an esxcli form: called by qirtcli_exit with the run's exit status, after
 * standard output (the captured answer) is closed. Prints the form on the real standard output.
 */
[[noreturn]] void finishForm(int status)
{
    const Run run = {g_captured != nullptr ? g_captured : "", g_capturedLen, status};
    /*
     * A failure: the run failed, or it went on after an error of its own (an uplink of a list
     * that could not be read), whose answer is not what the output-spec declares.
     */
    EsxcliBytes lines;
    unsigned outside = 0;
    int code = 1;
    if (!errorLines(run, lines, outside)) {
        writeText("ERROR: qirtcli: the tool's answer could not be read\n");
    } else if (!succeeded(run.status) || outside != 0) {
        writeFailure(run, lines);
    } else if (g_form == FORM_TEXT) {
        EsxcliBytes answer;
        if (!esxcli_form_TextAnswer(run.out, run.len, answer)) {
            writeText("ERROR: qirtcli: the tool's answer is not the text of one envelope\n");
        } else if (writeAll(answer.data(), answer.size())) {
            code = 0;
        }
    } else if (writeAll(run.out, run.len)) {
        code = 0;
    }
    free(g_captured);
    g_captured = nullptr;
    _exit(code);
}

/*
 * The esxcli forms: the words checked, then the tool runs in this process with its standard
 * output in memory, and finishForm prints the form when it leaves.
 */
void esxcliForm(Form form, int argc, char **argv)
{
    for (int i = 1; i < argc; i++) {
        argv[i] = checkedWord(argv[i]);
        if (argv[i] == nullptr) {
            fail(kRefusal);
        }
    }
    FILE *captured = open_memstream(&g_captured, &g_capturedLen);
    if (captured == nullptr) {
        fail("ERROR: qirtcli: no memory for the tool's answer\n");
    }
    g_form = form;
    stdout = captured;
    out_set_exit_hook(finishForm);
}

/* Appends a line naming what became of an uplink's run. */
void noteEnd(const char *name, int waitStatus)
{
    char line[160];
    if (WIFEXITED(waitStatus)) {
        snprintf(line, sizeof(line), "qirtcli: %s: exit status %d\n", name, WEXITSTATUS(waitStatus));
    } else if (WIFSIGNALED(waitStatus) && WTERMSIG(waitStatus) == SIGALRM) {
        snprintf(line, sizeof(line), "qirtcli: %s: no answer within %d seconds\n", name, ESXCLI_FORM_UPLINK_SECONDS);
    } else if (WIFSIGNALED(waitStatus)) {
        snprintf(line, sizeof(line), "qirtcli: %s: ended by signal %d\n", name, WTERMSIG(waitStatus));
    } else {
        snprintf(line, sizeof(line), "qirtcli: %s: did not end\n", name);
    }
    writeText(line);
}

/* The every-uplink form. Returns in each child, which runs the tool for its uplink. */
void everyUplinkForm(int *argc, char ***argv)
{
    const int words = *argc - 1;
    if (words > kMaxEveryUplinkWords) {
        fail("ERROR: qirtcli --every-uplink: too many words\n");
    }
    qirt_en_MgmtIFParam param;
    qirt_en_MgmtIFUplinksNamesList list;
    memset(&param, 0, sizeof(param));
    memset(&list, 0, sizeof(list));
    vmk_MgmtUserHandle handle = nullptr;
    if (vmk_MgmtUserInit(&qirt5_en_MgmtSig, QIRTCLI_MGMT_COOKIE, &handle) != 0) {
        fail("ERROR: qirtcli --every-uplink: the driver's management interface cannot be opened\n");
    }
    const int listed = en_mgmt_GetUplinksForDrv(&param, &handle, &list);
    vmk_MgmtUserDestroy(handle);
    if (listed != 0) {
        fail("ERROR: Query Zenkor-4/5 driver uplinks failed\n");
    }
    const unsigned count = en_mgmt_ListCount(&list);
    if (count == 0) {
        writeText("qirtcli: the driver lists no uplinks\n");
    }
    bool allSucceeded = true;
    for (unsigned i = 0; i < count; i++) {
        memcpy(g_uplinkName, list.uplinkName[i], QIRT_EN_MGMTIF_UPLINK_NAME_LEN);
        g_uplinkName[QIRT_EN_MGMTIF_UPLINK_NAME_LEN] = '\0';
        writeText("# qirtcli -n ");
        writeText(g_uplinkName);
        for (int w = 1; w <= words; w++) {
            writeText(" ");
            writeText((*argv)[w]);
        }
        writeText("\n");
        const pid_t pid = fork();
        if (pid == 0) {
            signal(SIGALRM, SIG_DFL);
            alarm(ESXCLI_FORM_UPLINK_SECONDS);
            g_childArgv[0] = (*argv)[0];
            g_childArgv[1] = g_nameOption;
            g_childArgv[2] = g_uplinkName;
            for (int w = 1; w <= words; w++) {
                g_childArgv[2 + w] = (*argv)[w];
            }
            g_childArgv[3 + words] = nullptr;
            *argc = 3 + words;
            *argv = g_childArgv;
            return;
        }
        const int status = pid < 0 ? -1 : waitFor(pid);
        if (pid < 0 || status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            allSucceeded = false;
            if (pid < 0 || status == -1) {
                char line[96];
                snprintf(line, sizeof(line), "qirtcli: %s: could not be run\n", g_uplinkName);
                writeText(line);
            } else {
                noteEnd(g_uplinkName, status);
            }
        }
    }
    qirtcli_exit(allSucceeded ? 0 : 1);
}

} // namespace

bool esxcli_form_TextAnswer(const char *out, size_t len, EsxcliBytes &answer)
{
    const size_t openLen = strlen(esxcli_xml_OutputOpen);
    const size_t closeLen = strlen(esxcli_xml_OutputClose);
    if (len < openLen + closeLen || !startsWith(out, len, esxcli_xml_OutputOpen) ||
        memcmp(out + len - closeLen, esxcli_xml_OutputClose, closeLen) != 0) {
        return false;
    }
    EsxcliBytes text;
    if (!appendUnescaped(text, out + openLen, len - openLen - closeLen)) {
        return false;
    }
    bool ok = answer.append(esxcli_xml_OutputOpen, openLen) && answer.append("<string><![CDATA[", 17);
    /* "]]>" would end the section: each one is split between two sections. */
    const char *t = text.data();
    size_t left = text.size();
    while (ok && left != 0) {
        const char *end = static_cast<const char *>(memmem(t, left, "]]>", 3));
        const size_t part = end != nullptr ? static_cast<size_t>(end - t) + 2 : left;
        ok = answer.append(t, part) && (end == nullptr || answer.append("]]><![CDATA[", 12));
        t += part;
        left -= part;
    }
    return ok && answer.append("]]></string>\n", 13) && answer.append(esxcli_xml_OutputClose, closeLen);
}

void esxcli_form_Start(int *argc, char ***argv)
{
    if (*argc < 2) {
        return;
    }
    const Form form = formOf((*argv)[1]);
    if (form == FORM_NONE) {
        return;
    }
    /* The form word goes: the program's name takes its place. */
    (*argv)[1] = (*argv)[0];
    (*argv)++;
    (*argc)--;
    if (form == FORM_EVERY_UPLINK) {
        everyUplinkForm(argc, argv);
    } else {
        esxcliForm(form, *argc, *argv);
    }
}
