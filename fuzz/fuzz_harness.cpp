/* fuzz_harness.cpp: see fuzz_harness.h. */
#include "fuzz_harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <getopt.h>
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>

#include <sanitizer/common_interface_defs.h>

#include "qirtcli_common.h"
#include "qirtcli_ecn.h"
#include "qirtcli_en_mgmt.h"
#include "xml_check.h"

/* The tool's main, compiled under this name for the fuzzers; it opens the envelope with fuzz_envelope_begin. */
int qirtcli_main(int argc, char **argv);

/* In place of the esxcli forms, which start processes of their own: the command line as given. */
void fuzz_form_start(int *, char ***) {}
void fuzz_envelope_begin(void);

namespace {

jmp_buf g_exitJump;
int g_exitStatus = 0;

/* Where the envelope began in the run's standard output, or -1 while it is not open. */
off_t g_envelopeAt = -1;

/* The tool's blocks during a run: how many were asked for, and which one fails (0: none). */
bool g_inRun = false;
unsigned g_blocks = 0;
unsigned g_failingBlock = 0;

struct Setup {
    std::string dir; /* the runs' working directory */
    int outFd = -1;  /* standard output of a run */
    int errFd = -1;  /* standard error of a run: the option scanner's diagnostics */
    int savedOut = -1;
    int savedErr = -1;
    int savedCwd = -1; /* the fuzzer's own working directory, for its corpus and findings */
};

Setup &setup()
{
    static Setup s;
    if (s.outFd >= 0) {
        return s;
    }
    /* The simulated driver: the embedded default, nothing kept between runs, no call log. */
    setenv("QIRT_SIM_STATE", "off", 1);
    unsetenv("QIRT_SIM_SCENARIO");
    unsetenv("QIRT_SIM_LOG");
    char dir[] = "/tmp/qirtcli-fuzz-XXXXXX";
    s.savedCwd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (s.savedCwd < 0 || mkdtemp(dir) == nullptr) {
        perror("qirtcli fuzz: working directory");
        abort();
    }
    s.dir = dir;
    s.outFd = memfd_create("qirtcli-stdout", MFD_CLOEXEC);
    s.errFd = memfd_create("qirtcli-stderr", MFD_CLOEXEC);
    s.savedOut = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    s.savedErr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (s.outFd < 0 || s.errFd < 0 || s.savedOut < 0 || s.savedErr < 0) {
        perror("qirtcli fuzz: capture");
        abort();
    }
    /* Sanitizer reports go to the real standard error even while a run's is captured. */
    __sanitizer_set_report_fd(reinterpret_cast<void *>(static_cast<intptr_t>(s.savedErr)));
    return s;
}

void redirect(int fd, int to)
{
    if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0 || dup2(fd, to) < 0) {
        perror("qirtcli fuzz: redirect");
        abort();
    }
}

/* A run's output, mapped: it may be far larger than the allocations the harness allows itself. */
class Output {
  public:
    explicit Output(int fd)
    {
        const off_t end = lseek(fd, 0, SEEK_END);
        if (end < 0) {
            abort();
        }
        size_ = static_cast<size_t>(end);
        if (size_ != 0) {
            void *map = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
            if (map == MAP_FAILED) {
                abort();
            }
            data_ = static_cast<const char *>(map);
        }
    }
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;
    ~Output()
    {
        if (data_ != nullptr) {
            munmap(const_cast<char *>(data_), size_);
        }
    }
    const char *data() const
    {
        return data_ != nullptr ? data_ : "";
    }
    size_t size() const
    {
        return size_;
    }

  private:
    const char *data_ = nullptr;
    size_t size_ = 0;
};

/* The lowest free descriptor: every descriptor the tool opens takes it, so a leaked one moves it. */
int lowestFreeFd()
{
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        close(fd);
    }
    return fd;
}

void emptyDir(const std::string &dir)
{
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) {
        return;
    }
    while (const dirent *e = readdir(d)) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) {
            unlinkat(dirfd(d), e->d_name, 0);
        }
    }
    closedir(d);
}

/*
 * The files every run finds in its directory, which is sticky and writable
 * by everyone (see fuzz_harness.h). Their content is known, and a run must
 * leave it so.
 */
const char kVictimText[] = "root's file\n";
const char kLockedText[] = "being dumped\n";

struct Fixtures {
    int lockFd = -1;     /* the lock on "locked", held for the run */
    bool theirs = false; /* "theirs" belongs to another user */
};

bool writeFile(const char *name, const char *text)
{
    const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    const size_t len = strlen(text);
    const bool ok = write(fd, text, len) == static_cast<ssize_t>(len);
    close(fd);
    return ok;
}

bool fileHolds(const char *name, const char *text)
{
    char buf[64] = {0};
    const int fd = open(name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return false;
    }
    const ssize_t n = read(fd, buf, sizeof(buf) - 1);
    close(fd);
    return n == static_cast<ssize_t>(strlen(text)) && memcmp(buf, text, static_cast<size_t>(n)) == 0;
}

/* In the run's directory (the working directory): plants the files; aborts when it cannot. */
Fixtures plantFixtures(const std::string &dir)
{
    Fixtures f;
    if (chmod(dir.c_str(), 01777) != 0 || !writeFile("victim", kVictimText) || !writeFile("locked", kLockedText) ||
        symlink("victim", "theirs") != 0 || symlink("mine.out", "mine") != 0 ||
        symlink("/proc/self/fd/1", "stdout") != 0) {
        perror("qirtcli fuzz: fixtures");
        abort();
    }
    /* Only root can give a link away; otherwise "theirs" is the fuzzer's own and is followed. */
    f.theirs = lchown("theirs", 65534, 65534) == 0;
    f.lockFd = open("locked", O_RDONLY | O_CLOEXEC);
    if (f.lockFd < 0 || flock(f.lockFd, LOCK_EX | LOCK_NB) != 0) {
        perror("qirtcli fuzz: lock");
        abort();
    }
    return f;
}

[[noreturn]] void fail(const char *what, const std::vector<std::string> &words, int status, const Output &out,
                       size_t where)
{
    fprintf(stderr, "qirtcli fuzz: %s (at byte %zu of the output)\ncommand line:", what, where);
    for (const std::string &w : words) {
        fprintf(stderr, " '%s'", w.c_str());
    }
    fprintf(stderr, "\nexit status %d, standard output (%zu bytes):\n", status, out.size());
    fwrite(out.data(), 1, out.size() < 65536 ? out.size() : 65536, stderr);
    fputc('\n', stderr);
    abort();
}

void check(const std::vector<std::string> &words, int status, const Output &out, int fdBefore, int fdAfter)
{
    if (status != 0 && status != 1 && status != 64) {
        fail("exit status other than 0, 1 and 64", words, status, out, 0);
    }
    if (fdAfter != fdBefore) {
        fail("a file descriptor was left open", words, status, out, 0);
    }
    if (g_envelopeAt < 0) {
        return;
    }
    const size_t start = static_cast<size_t>(g_envelopeAt);
    static const char kClose[] = "</output>\n";
    const size_t closeLen = sizeof(kClose) - 1;
    if (out.size() < start + closeLen || memcmp(out.data() + out.size() - closeLen, kClose, closeLen) != 0) {
        fail("the envelope is not closed at the end of the output", words, status, out, out.size());
    }
    size_t where = 0;
    const char *why = fuzz::xmlCheck(out.data() + start, out.size() - start, &where);
    if (why != nullptr) {
        fail(why, words, status, out, start + where);
    }
}

} // namespace

/*
 * A host with little memory (see fuzz_harness.h): the tool takes its blocks with
 * new (std::nothrow) or qirtcli_zeroed_block, and above kToolBlockLimit bytes these fail.
 */
const size_t kToolBlockLimit = 256 * 1024;

namespace {

bool blockFails(size_t size)
{
    if (!g_inRun) {
        return false;
    }
    g_blocks++;
    return size > kToolBlockLimit || g_blocks == g_failingBlock;
}

} // namespace

void *operator new(size_t size, const std::nothrow_t &) noexcept
{
    return blockFails(size) ? nullptr : ::operator new(size);
}

void *operator new[](size_t size, const std::nothrow_t &) noexcept
{
    return blockFails(size) ? nullptr : ::operator new[](size);
}

void *qirtcli_zeroed_block(size_t size)
{
    return blockFails(size) ? nullptr : calloc(size != 0 ? size : 1, 1);
}

/* The tool opens the envelope here: the XML document starts at this point of standard output. */
void fuzz_envelope_begin(void)
{
    fflush(stdout);
    g_envelopeAt = lseek(STDOUT_FILENO, 0, SEEK_CUR);
    esxcli_xml_begin_output();
}

/* The tool's exits come back here instead of ending the fuzzer's process. */
[[noreturn]] void qirtcli_exit(int status)
{
    out_flush();
    g_exitStatus = status;
    longjmp(g_exitJump, 1);
}

namespace fuzz {

std::vector<std::string> splitWords(const uint8_t *data, size_t size, char separator)
{
    std::vector<std::string> words;
    std::string word;
    for (size_t i = 0; i < size; i++) {
        const char c = static_cast<char>(data[i]);
        if (c == separator) {
            words.push_back(word);
            word.clear();
            if (words.size() == kMaxWords) {
                return words;
            }
        } else {
            word += c == '/' ? '_' : c;
        }
    }
    if (!word.empty()) {
        words.push_back(word);
    }
    return words;
}

int runTool(const std::vector<std::string> &line)
{
    Setup &s = setup();

    /* "@N" first: the N-th block of the run fails. */
    std::vector<std::string> words = line;
    g_failingBlock = 0;
    if (!words.empty() && words[0].size() >= 2 && words[0].size() <= 4 && words[0][0] == '@' &&
        words[0].find_first_not_of("0123456789", 1) == std::string::npos) {
        g_failingBlock = static_cast<unsigned>(atoi(words[0].c_str() + 1));
        words.erase(words.begin());
    }

    std::vector<std::string> storage;
    storage.reserve(words.size() + 1);
    storage.emplace_back("qirtcli");
    for (const std::string &w : words) {
        /* A word is a C string: it ends at its first NUL. */
        storage.emplace_back(w.c_str());
    }
    std::vector<char *> argv;
    for (std::string &w : storage) {
        argv.push_back(&w[0]);
    }
    argv.push_back(nullptr);
    const int argc = static_cast<int>(storage.size());

    /* What a new process starts with. */
    memset(&en_mgmt_EcnCtx, 0, sizeof(en_mgmt_EcnCtx));
    debugMode = 0;
    mgmtHandle = nullptr;
    mgmt5Handle = nullptr;
    optind = 0; /* the scanner's full re-initialisation */
    g_envelopeAt = -1;

    fflush(stdout);
    fflush(stderr);
    redirect(s.outFd, STDOUT_FILENO);
    redirect(s.errFd, STDERR_FILENO);
    if (chdir(s.dir.c_str()) != 0) {
        perror("qirtcli fuzz: working directory");
        abort();
    }
    Fixtures fixtures = plantFixtures(s.dir);
    const int fdBefore = lowestFreeFd();

    int status = 0;
    g_blocks = 0;
    g_inRun = true;
    if (setjmp(g_exitJump) == 0) {
        status = qirtcli_main(argc, argv.data());
    } else {
        status = g_exitStatus;
        /* The process would end here; the channel it left open goes with it. */
        if (mgmt5Handle != nullptr) {
            vmk_MgmtUserDestroy(mgmt5Handle);
        }
    }
    g_inRun = false;
    fflush(stdout);
    fflush(stderr);
    const int fdAfter = lowestFreeFd();
    dup2(s.savedOut, STDOUT_FILENO);
    dup2(s.savedErr, STDERR_FILENO);
    /* Another user's link was not followed, and a locked file was not touched. */
    const bool victimKept = !fixtures.theirs || fileHolds("victim", kVictimText);
    const bool lockedKept = fileHolds("locked", kLockedText);
    close(fixtures.lockFd);
    emptyDir(s.dir);
    if (fchdir(s.savedCwd) != 0) {
        abort();
    }

    const Output out(s.outFd);
    if (!victimKept) {
        fail("a dump wrote through another user's link in a sticky directory", words, status, out, 0);
    }
    if (!lockedKept) {
        fail("a dump changed a file that another dump holds locked", words, status, out, 0);
    }
    check(words, status, out, fdBefore, fdAfter);
    return status;
}

} // namespace fuzz
