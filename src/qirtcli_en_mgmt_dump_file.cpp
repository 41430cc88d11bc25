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
#include <sys/vfs.h>
#include <unistd.h>

#include <memory>
#include <new>

#include "qirtcli_common.h"

namespace {

/* The open of the file itself; O_CREAT (with O_EXCL) only where its name was found free. */
const int kWriteFlags = O_WRONLY | O_CLOEXEC | O_NOCTTY;
/* A component as it is, a link included: looked at, never followed. */
const int kLookFlags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
const int kDirFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
/* As in the kernel: a path leads through this many links at most. */
const unsigned kLinksMax = 40;
/* Times the file's name is looked at again when it changed between the look and the open. */
const unsigned kChangesMax = 8;
/* The file system of /proc: its links (/proc/self/fd/1) stand for open files, not for paths. */
const long kProcSuperMagic = 0x9fa0;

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

bool onProc(int dirFd)
{
    struct statfs fs;
    return fstatfs(dirFd, &fs) == 0 && static_cast<long>(fs.f_type) == kProcSuperMagic;
}

/*
 * The root directory, reached from the working directory by "..", which
 * leads to itself only at the root: the process's own root, as every lookup
 * sees it, also where the name "/" is given another meaning (a user-mode
 * emulator maps absolute names into a tree of its own). -1 with errno set.
 */
int openRoot()
{
    Fd dir(::open(".", kDirFlags));
    if (dir.get() < 0) {
        return -1;
    }
    for (;;) {
        Fd up(openat(dir.get(), "..", kDirFlags));
        struct stat here;
        struct stat there;
        if (up.get() < 0 || fstat(dir.get(), &here) != 0 || fstat(up.get(), &there) != 0) {
            return -1;
        }
        if (here.st_dev == there.st_dev && here.st_ino == there.st_ino) {
            return dir.release();
        }
        dir.reset(up.release());
    }
}

/*
 * The path, resolved one component at a time from a directory descriptor,
 * as the kernel resolves it: "." and ".." (".." of "/" is "/"), a link's
 * text in place of the link (from "/" again when it is absolute), at most
 * kLinksMax links. Every link met, in any component and in what a link
 * leads to, is judged first: in a guarded directory only a trusted link is
 * followed. Its text is read from the very link that was judged. The file
 * is opened in the directory in which its name was judged (see
 * openFile()). A link of /proc stands for an open file or directory: the
 * kernel follows it.
 */
class PathWalk {
  public:
    /* The descriptor of the file opened for writing, or -1 with errno set. */
    int open(const char *path);

  private:
    int step();
    int readLink(int linkFd);
    int enter(int fd);
    int throughProcLink(bool more, char *end);
    int openFile(const struct stat &entry, bool throughLink);
    int changed(int error);

    Fd dir_;
    struct stat dirStat_ = {};
    Fd file_;
    /* What is left of the path, at the end of text_, so that a link's text goes in front of it. */
    std::unique_ptr<char[]> text_;
    char *rest_ = nullptr;
    char name_[NAME_MAX + 1] = {};
    unsigned links_ = 0;
    unsigned changes_ = 0;

    /* The path and the texts of kLinksMax links, each shorter than PATH_MAX, fit in any nesting. */
    static const size_t kTextSize = (size_t{kLinksMax} + 1) * PATH_MAX;
};

int PathWalk::open(const char *path)
{
    const size_t len = strlen(path);
    if (len == 0) {
        errno = ENOENT;
        return -1;
    }
    if (len >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return -1;
    }
    text_.reset(new (std::nothrow) char[kTextSize]);
    if (!text_) {
        errno = ENOMEM;
        return -1;
    }
    rest_ = text_.get() + kTextSize - (len + 1);
    memcpy(rest_, path, len + 1);
    int error = enter(*path == '/' ? openRoot() : ::open(".", kDirFlags));
    while (error == 0 && file_.get() < 0) {
        error = step();
    }
    if (error != 0) {
        errno = error;
        return -1;
    }
    return file_.release();
}

/* Opens a directory for the walk in place of dir_: 0 or the error. */
int PathWalk::enter(int fd)
{
    if (fd < 0) {
        return errno;
    }
    dir_.reset(fd);
    return 0;
}

/* One component: 0 (the walk goes on, or file_ is open) or the error. */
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
    if (fstat(dir_.get(), &dirStat_) != 0) {
        return errno;
    }
    if (strcmp(name_, ".") == 0 || strcmp(name_, "..") == 0) {
        /* At the end of the path, the directory itself: EISDIR at the next step. */
        rest_ = end;
        return name_[1] == '.' ? enter(openat(dir_.get(), "..", kDirFlags)) : 0;
    }
    Fd entry(openat(dir_.get(), name_, kLookFlags));
    if (entry.get() < 0) {
        if (errno != ENOENT || more) {
            return errno;
        }
        if (slash) {
            return EISDIR;
        }
        /* A free name: the file is made here, only while the name is still free. */
        const int fd = openat(dir_.get(), name_, kWriteFlags | O_CREAT | O_EXCL, 0666);
        if (fd < 0) {
            return errno == EEXIST ? changed(EEXIST) : errno;
        }
        file_.reset(fd);
        return 0;
    }
    struct stat st;
    if (fstat(entry.get(), &st) != 0) {
        return errno;
    }
    if (S_ISLNK(st.st_mode)) {
        if (++links_ > kLinksMax) {
            return ELOOP;
        }
        if (guarded(dirStat_) && !trusted(st, dirStat_)) {
            return EACCES;
        }
        if (onProc(dir_.get())) {
            return throughProcLink(more || slash, end);
        }
        rest_ = end;
        return readLink(entry.get());
    }
    if (more) {
        if (!S_ISDIR(st.st_mode)) {
            return ENOTDIR;
        }
        rest_ = end;
        return enter(entry.release());
    }
    if (slash) {
        return EISDIR;
    }
    return openFile(st, false);
}

/* The judged link's text goes in front of the rest of the path (text_ has room for it, see kTextSize). */
int PathWalk::readLink(int linkFd)
{
    char target[PATH_MAX];
    const ssize_t len = readlinkat(linkFd, "", target, sizeof(target));
    if (len < 0) {
        return errno;
    }
    /* A link's text is shorter than PATH_MAX; none is empty. */
    if (len == 0) {
        return ENOENT;
    }
    rest_ -= len;
    memcpy(rest_, target, static_cast<size_t>(len));
    return target[0] == '/' ? enter(openRoot()) : 0;
}

/* A link of /proc, followed by the kernel: to the directory the walk goes on in, or to the file. */
int PathWalk::throughProcLink(bool more, char *end)
{
    Fd through(openat(dir_.get(), name_, O_PATH | O_CLOEXEC));
    if (through.get() < 0) {
        return errno;
    }
    if (more) {
        rest_ = end;
        return enter(through.release());
    }
    struct stat st;
    if (fstat(through.get(), &st) != 0) {
        return errno;
    }
    return openFile(st, true);
}

/*
 * The file named name_ in dir_, looked at as entry (throughLink: what a
 * link of /proc stands for). In a guarded directory another user's regular
 * file or named pipe is refused before it is opened (a directory fails at
 * the open, with EISDIR). A pipe is opened as pipes are, waiting for its
 * reader; anything else without waiting (O_NONBLOCK, cleared once open), so
 * that a pipe put in its place cannot hold the run. What is opened must be
 * what was looked at.
 */
int PathWalk::openFile(const struct stat &entry, bool throughLink)
{
    const bool pipe = S_ISFIFO(entry.st_mode);
    if ((S_ISREG(entry.st_mode) || pipe) && guarded(dirStat_) && !trusted(entry, dirStat_)) {
        return EACCES;
    }
    Fd file(openat(dir_.get(), name_, kWriteFlags | (throughLink ? 0 : O_NOFOLLOW) | (pipe ? 0 : O_NONBLOCK)));
    if (file.get() < 0) {
        return errno == ENOENT || errno == ELOOP ? changed(errno) : errno;
    }
    struct stat opened;
    if (fstat(file.get(), &opened) != 0) {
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

/* The name changed under the walk: 0 to look at it again, or the error once that was done often enough. */
int PathWalk::changed(int error)
{
    return ++changes_ > kChangesMax ? error : 0;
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
    return fstat(STDOUT_FILENO, &out) == 0 && out.st_dev == file.st_dev && out.st_ino == file.st_ino;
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
    int error = fstat(file.get(), &st) != 0 ? errno : 0;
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
        if (error == 0 && S_ISREG(st.st_mode) && st.st_size == 0 && fstat(file.get(), &st) != 0) {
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
