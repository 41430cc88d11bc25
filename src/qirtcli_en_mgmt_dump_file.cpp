/*
 * qirtcli_en_mgmt_dump_file.cpp: the file of a dump and its rules (see
 * qirtcli_en_mgmt_dump_file.h).
 */
#include "qirtcli_en_mgmt_dump_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <memory>
#include <new>
#include <utility>

#include "qirtcli_common.h"

namespace {

/*
 * The walk asks the kernel only for what Linux 2.6.16 has and what an older
 * or partial kernel fails as a whole: openat, fstatat, readlinkat (and fstat
 * and fstatfs of descriptors that it opened to read or write), never a
 * descriptor of a path alone or an empty name (AT_EMPTY_PATH). Flags that a
 * kernel without them ignores do no harm: O_CLOEXEC.
 */
/* The open of the file itself; O_CREAT (with O_EXCL) only where its name was found free. */
const int kWriteFlags = O_WRONLY | O_CLOEXEC | O_NOCTTY;
/* A directory of the walk, entered only where the entry is one, never through a link. */
const int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
/* A new dump file: only its owner reads it, whatever the umask (which can only take bits away). */
const mode_t kNewFileMode = 0600;
/* As in the kernel: a path leads through this many links at most. */
const unsigned kLinksMax = 40;
/* Times a name is looked at again when it changed between the look and the open. */
const unsigned kChangesMax = 8;
/* The file system of /proc: its links (/proc/self/fd/1) stand for open files, not for paths. */
const long kProcSuperMagic = 0x9fa0;
/* What a step returns when the name it looked at changed: the same name is looked at again. */
const int kLookAgain = -1;

/*
 * fstat and fstatat as the host's C library exports them. glibc before 2.33
 * (the release builds' 2.17) has them only as __fxstat and __fxstatat, which
 * take the version of struct stat. Called by those names: the stand-ins that
 * Zig links in for such a glibc make the system call themselves, fstat as
 * fstatat(fd, "", AT_EMPTY_PATH), and leave errno as it was on a failure.
 */
#if defined(__GLIBC__) && __GLIBC__ == 2 && __GLIBC_MINOR__ < 33
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the C library's own names
extern "C" int __fxstat(int version, int fd, struct stat *st);
extern "C" int __fxstatat(int version, int dirFd, const char *name, struct stat *st, int flags);
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
#if defined(__x86_64__)
const int kStatVersion = 1;
#elif defined(__aarch64__)
const int kStatVersion = 0;
#else
#error "the struct stat version of this processor's glibc is not known"
#endif
int statFd(int fd, struct stat *st)
{
    return __fxstat(kStatVersion, fd, st);
}
int statAt(int dirFd, const char *name, struct stat *st, int flags)
{
    return __fxstatat(kStatVersion, dirFd, name, st, flags);
}
#else
int statFd(int fd, struct stat *st)
{
    return fstat(fd, st);
}
int statAt(int dirFd, const char *name, struct stat *st, int flags)
{
    return fstatat(dirFd, name, st, flags);
}
#endif

/* A descriptor, closed when it goes. */
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd()
    {
        reset(-1);
    }
    int get() const
    {
        return fd_;
    }
    void reset(int fd)
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_;
};

/* A directory where every user can make entries, and only an entry's owner (or the directory's) can remove it. */
bool guarded(const struct stat &dir)
{
    return (dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & S_IWOTH) != 0;
}

/* An entry of such a directory that the run may trust: its own, or the directory owner's. */
bool trusted(const struct stat &entry, const struct stat &dir)
{
    return entry.st_uid == geteuid() || entry.st_uid == dir.st_uid;
}

/* A kernel that cannot tell the file system of a directory has no /proc to follow. */
bool onProc(int dirFd)
{
    struct statfs fs;
    return fstatfs(dirFd, &fs) == 0 && static_cast<long>(fs.f_type) == kProcSuperMagic;
}

/*
 * The path, resolved one component at a time from a directory descriptor,
 * as the kernel resolves it: "/" is the process's root (open("/")), "." and
 * ".." (".." of "/" is "/"), a link's text in place of the link (from "/"
 * again when it is absolute), at most kLinksMax links. Each component is
 * looked at once (fstatat, not following a link) in the directory the walk
 * holds open, and consumed in one place (step()); every link met, in any
 * component and in what a link leads to, is judged before its text is read:
 * in a guarded directory only a trusted link is followed. The file is opened
 * in the directory in which its name was judged (see openFile()). A link of
 * /proc stands for an open file or directory: the kernel follows it.
 *
 * The status of a directory the walk enters is read from its own descriptor
 * (fstat), not taken over from the look at its entry: another directory may
 * stand under the name by the time it is opened, and the rules for its
 * entries are its own owner's and mode's.
 *
 * The text is read by the link's name (readlinkat), so another link may
 * stand there by then; that passes no link the rule refuses. In a guarded
 * directory only the link's owner, the directory's owner or root can remove
 * or replace an entry, and the link was judged trusted: it is the run's own
 * or the directory owner's, so whoever put another in its place is one the
 * rule trusts. In any other directory no rule applies to links.
 */
class PathWalk {
  public:
    /* The descriptor of the file opened for writing, or -1 with errno set. */
    int open(const char *path);

  private:
    int step();
    int look(bool more, bool slash, char *end);
    int enter(int fd);
    int readLink(const struct stat &link, char *end);
    int throughProcLink(bool more, bool slash, char *end);
    int openFile(const struct stat &entry, bool throughLink);
    int changed(int error);

    Fd dir_;
    /* The status of dir_, from the descriptor itself. */
    struct stat dirStat_ = {};
    Fd file_;
    /* The text still to walk: the path, or a link's text and what followed the link. */
    std::unique_ptr<char[]> text_;
    char *rest_ = nullptr;
    char name_[NAME_MAX + 1] = {};
    unsigned links_ = 0;
    unsigned changes_ = 0;
};

int PathWalk::open(const char *path)
{
    const size_t len = strlen(path);
    int error = 0;
    if (len == 0) {
        error = ENOENT;
    } else if (len >= PATH_MAX) {
        error = ENAMETOOLONG;
    } else {
        text_.reset(new (std::nothrow) char[len + 1]);
        if (!text_) {
            error = ENOMEM;
        } else {
            rest_ = text_.get();
            memcpy(rest_, path, len + 1);
            error = enter(::open(*path == '/' ? "/" : ".", kDirFlags));
        }
    }
    while (error == 0 && file_.get() < 0) {
        error = step();
    }
    if (error != 0) {
        errno = error;
        return -1;
    }
    return file_.release();
}

/* A directory opened for the walk (fd, or -1 with errno set) in place of dir_: 0 or the error. */
int PathWalk::enter(int fd)
{
    if (fd < 0) {
        return errno;
    }
    dir_.reset(fd);
    return statFd(dir_.get(), &dirStat_) != 0 ? errno : 0;
}

/* One component, consumed: 0 (the walk goes on, or file_ is open) or the error. */
int PathWalk::step()
{
    while (*rest_ == '/') {
        rest_++;
    }
    if (*rest_ == '\0') {
        /* The path names a directory: "/", or a link to a directory at its end. */
        return EISDIR;
    }
    char *const end = rest_ + strcspn(rest_, "/");
    const size_t len = static_cast<size_t>(end - rest_);
    if (len > NAME_MAX) {
        return ENAMETOOLONG;
    }
    memcpy(name_, rest_, len);
    name_[len] = '\0';
    const char *next = end;
    while (*next == '/') {
        next++;
    }
    /* more: a component follows. slash: the name ends in a slash, so it names a directory. */
    const bool more = *next != '\0';
    const bool slash = *end == '/';
    if (strcmp(name_, ".") == 0 || strcmp(name_, "..") == 0) {
        /* At the end of the path, the directory itself: EISDIR at the next step. */
        rest_ = end;
        return name_[1] == '.' ? enter(openat(dir_.get(), "..", kDirFlags)) : 0;
    }
    /* A name that changed between the look and its use is looked at again, a bounded number of times. */
    int result;
    do {
        result = look(more, slash, end);
    } while (result == kLookAgain);
    return result;
}

/* The component name_ in dir_, looked at once: 0, the error, or kLookAgain. */
int PathWalk::look(bool more, bool slash, char *end)
{
    struct stat st;
    if (statAt(dir_.get(), name_, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT || more) {
            return errno;
        }
        if (slash) {
            return EISDIR;
        }
        /* A free name: the file is made here, only while the name is still free. */
        const int fd = openat(dir_.get(), name_, kWriteFlags | O_CREAT | O_EXCL | O_NOFOLLOW, kNewFileMode);
        if (fd < 0) {
            return errno == EEXIST ? changed(EEXIST) : errno;
        }
        file_.reset(fd);
        return 0;
    }
    if (S_ISLNK(st.st_mode)) {
        if (links_ >= kLinksMax) {
            return ELOOP;
        }
        if (guarded(dirStat_) && !trusted(st, dirStat_)) {
            return EACCES;
        }
        if (onProc(dir_.get())) {
            return throughProcLink(more, slash, end);
        }
        return readLink(st, end);
    }
    if (more) {
        if (!S_ISDIR(st.st_mode)) {
            return ENOTDIR;
        }
        const int fd = openat(dir_.get(), name_, kDirFlags);
        if (fd < 0) {
            /* No longer a directory (a link or another entry in its place): looked at again. */
            return errno == ENOENT || errno == ELOOP || errno == ENOTDIR ? changed(errno) : errno;
        }
        rest_ = end;
        return enter(fd);
    }
    if (slash) {
        return EISDIR;
    }
    return openFile(st, false);
}

/*
 * The text of the judged link, read into a text of its own in front of what
 * followed it (end), sized to the link: st_size bytes and one more, which
 * shows that the link grew since it was looked at (then it is looked at
 * again). 0, the error, or kLookAgain.
 */
int PathWalk::readLink(const struct stat &link, char *end)
{
    /* A file system that tells no size of its links gets room for the longest text. */
    const size_t size = link.st_size > 0 ? static_cast<size_t>(link.st_size) : size_t{PATH_MAX};
    const size_t restLen = strlen(end);
    std::unique_ptr<char[]> text(new (std::nothrow) char[size + 1 + restLen + 1]);
    if (!text) {
        return ENOMEM;
    }
    const ssize_t len = readlinkat(dir_.get(), name_, text.get(), size + 1);
    if (len < 0) {
        /* EINVAL: no link stands there any more. */
        return errno == ENOENT || errno == EINVAL ? changed(errno) : errno;
    }
    if (static_cast<size_t>(len) > size) {
        return changed(EAGAIN);
    }
    /* None is empty. */
    if (len == 0) {
        return ENOENT;
    }
    links_++;
    memcpy(text.get() + len, end, restLen + 1);
    text_ = std::move(text);
    rest_ = text_.get();
    return *rest_ == '/' ? enter(::open("/", kDirFlags)) : 0;
}

/* A link of /proc, followed by the kernel: to the directory the walk goes on in, or to the file. */
int PathWalk::throughProcLink(bool more, bool slash, char *end)
{
    links_++;
    if (more) {
        const int fd = openat(dir_.get(), name_, kDirFlags & ~O_NOFOLLOW);
        if (fd < 0) {
            return errno;
        }
        rest_ = end;
        return enter(fd);
    }
    if (slash) {
        return EISDIR;
    }
    struct stat st;
    if (statAt(dir_.get(), name_, &st, 0) != 0) {
        return errno;
    }
    return openFile(st, true);
}

/*
 * The file named name_ in dir_, looked at as entry (throughLink: what a
 * link of /proc stands for). In a guarded directory another user's regular
 * file or named pipe is refused before it is opened, and so is a regular
 * file with another name (a hard link: where the kernel lets anyone link any
 * file, it may be another file of root's; a directory fails at the open,
 * with EISDIR). A pipe is opened as pipes are, waiting for its reader;
 * anything else without waiting (O_NONBLOCK, cleared once open), so that a
 * pipe put in its place cannot hold the run. What is opened must be what was
 * looked at. 0, the error, or kLookAgain.
 */
int PathWalk::openFile(const struct stat &entry, bool throughLink)
{
    const bool pipe = S_ISFIFO(entry.st_mode);
    const bool regular = S_ISREG(entry.st_mode);
    if (guarded(dirStat_) && (((regular || pipe) && !trusted(entry, dirStat_)) || (regular && entry.st_nlink > 1))) {
        return EACCES;
    }
    Fd file(openat(dir_.get(), name_, kWriteFlags | (throughLink ? 0 : O_NOFOLLOW) | (pipe ? 0 : O_NONBLOCK)));
    if (file.get() < 0) {
        return errno == ENOENT || errno == ELOOP ? changed(errno) : errno;
    }
    struct stat opened;
    if (statFd(file.get(), &opened) != 0) {
        return errno;
    }
    if (opened.st_dev != entry.st_dev || opened.st_ino != entry.st_ino) {
        return changed(EAGAIN);
    }
    if (!pipe) {
        const int flags = fcntl(file.get(), F_GETFL);
        if (flags < 0 || fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
            return errno;
        }
    }
    file_.reset(file.release());
    return 0;
}

/* The name changed under the walk: kLookAgain, or the error once that happened often enough. */
int PathWalk::changed(int error)
{
    return ++changes_ > kChangesMax ? error : kLookAgain;
}

/* An exclusive lock, at once or not at all: 0 (also where the file system has no locks) or EWOULDBLOCK. */
int lockFile(int fd)
{
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return 0;
        }
        if (errno == EINTR) {
            continue;
        }
        return errno == EWOULDBLOCK || errno == EAGAIN ? errno : 0;
    }
}

bool isStandardOutput(const struct stat &file)
{
    struct stat out;
    return statFd(STDOUT_FILENO, &out) == 0 && out.st_dev == file.st_dev && out.st_ino == file.st_ino;
}

} // namespace

en_mgmt_DumpFile::~en_mgmt_DumpFile()
{
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

int en_mgmt_DumpFile::open(const char *path)
{
    PathWalk walk;
    Fd file(walk.open(path));
    if (file.get() < 0) {
        return errno;
    }
    struct stat st;
    int error = statFd(file.get(), &st) != 0 ? errno : 0;
    if (error == 0 && !S_ISCHR(st.st_mode)) {
        /* Nothing is changed before both checks passed: a refused file keeps what it holds. */
        if (isStandardOutput(st)) {
            error = DUMP_FILE_IS_STDOUT;
        } else {
            error = lockFile(file.get());
        }
        /*
         * An empty file is not truncated: on ext4 a truncation to no bytes
         * makes the close start writing back everything written after it
         * (auto_da_alloc), a sixth of a second for a GiB. Its size is looked
         * at again under the lock, where no other dump can be writing it.
         */
        if (error == 0 && S_ISREG(st.st_mode) && st.st_size == 0 && statFd(file.get(), &st) != 0) {
            error = errno;
        }
        if (error == 0 && S_ISREG(st.st_mode) && st.st_size != 0 && ftruncate(file.get(), 0) != 0) {
            error = errno;
        }
    }
    if (error != 0) {
        return error;
    }
    fd_ = file.release();
    return 0;
}

int en_mgmt_DumpFile::writeAll(const char *at, size_t len)
{
    while (len > 0) {
        const ssize_t n = ::write(fd_, at, len);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (n == 0) {
            return EIO;
        }
        at += n;
        len -= static_cast<size_t>(n);
        offset_ += static_cast<size_t>(n);
    }
    return 0;
}

int en_mgmt_DumpFile::write(const void *data, size_t len)
{
    const char *at = static_cast<const char *>(data);
    if (!buffered_) {
        return writeAll(at, len);
    }
    while (len > 0) {
        const size_t room = sizeof(block_) - used_;
        const size_t n = len < room ? len : room;
        memcpy(block_ + used_, at, n);
        used_ += n;
        at += n;
        len -= n;
        if (used_ == sizeof(block_)) {
            const size_t from = start_;
            start_ = used_ = 0;
            const int error = writeAll(block_ + from, sizeof(block_) - from);
            if (error != 0) {
                return error;
            }
        }
    }
    return 0;
}

/* Closing the descriptor also gives up the lock. */
int en_mgmt_DumpFile::close()
{
    if (fd_ < 0) {
        return EBADF;
    }
    const size_t from = start_;
    const size_t left = used_ - from;
    start_ = used_ = 0;
    const int writeError = writeAll(block_ + from, left);
    const int fd = fd_;
    fd_ = -1;
    const int closeError = ::close(fd) != 0 ? errno : 0;
    return writeError != 0 ? writeError : closeError;
}

void en_mgmt_DumpFileStdoutLine(const char *path)
{
    out_printf("ERROR: Dump file %s is the standard output\n", path);
}
