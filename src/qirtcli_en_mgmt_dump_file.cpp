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
#include <unistd.h>

#include "qirtcli_common.h"

namespace {

const int kOpenFlags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY;

#ifdef O_PATH
const int kDirFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
const int kDirFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

/*
 * The path's last component is a symbolic link (the open without following
 * it said ELOOP): follows it unless the directory is sticky and
 * world-writable and the link belongs neither to this user nor to the
 * directory's owner. The directory is opened once, so the link that is
 * judged is the link that is followed; in a sticky directory only those two
 * (and root) can replace it. Returns the descriptor, or -1 with errno set:
 * EACCES for a refused link, ELOOP when the last component is no link after
 * all (a loop earlier in the path).
 */
int openLink(const char *path)
{
    char dir[PATH_MAX];
    const char *slash = strrchr(path, '/');
    const char *name = slash != nullptr ? slash + 1 : path;
    if (slash == nullptr) {
        strcpy(dir, ".");
    } else if (slash == path) {
        strcpy(dir, "/");
    } else {
        const size_t len = static_cast<size_t>(slash - path);
        if (len >= sizeof(dir)) {
            errno = ENAMETOOLONG;
            return -1;
        }
        memcpy(dir, path, len);
        dir[len] = '\0';
    }
    if (*name == '\0') {
        errno = ELOOP;
        return -1;
    }
    const int dirFd = ::open(dir, kDirFlags);
    if (dirFd < 0) {
        errno = ELOOP;
        return -1;
    }
    struct stat link;
    struct stat where;
    int error = 0;
    if (fstatat(dirFd, name, &link, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(link.st_mode) || fstat(dirFd, &where) != 0) {
        error = ELOOP;
    } else if ((where.st_mode & S_ISVTX) != 0 && (where.st_mode & S_IWOTH) != 0 && link.st_uid != geteuid() &&
               link.st_uid != where.st_uid) {
        error = EACCES;
    }
    int fd = -1;
    if (error == 0) {
        fd = openat(dirFd, name, kOpenFlags, 0666);
        error = fd < 0 ? errno : 0;
    }
    ::close(dirFd);
    errno = error;
    return fd;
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
    int fd = ::open(path, kOpenFlags | O_NOFOLLOW, 0666);
    if (fd < 0 && errno == ELOOP) {
        fd = openLink(path);
    }
    if (fd < 0) {
        return errno;
    }
    struct stat st;
    int error = fstat(fd, &st) != 0 ? errno : 0;
    if (error == 0 && !S_ISCHR(st.st_mode)) {
        /* Nothing is changed before both checks passed: a refused file keeps what it holds. */
        if (isStandardOutput(st)) {
            error = DUMP_FILE_IS_STDOUT;
        } else {
            error = lockFile(fd);
        }
        if (error == 0 && S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0) {
            error = errno;
        }
    }
    if (error != 0) {
        ::close(fd);
        return error;
    }
    fd_ = fd;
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
            used_ = 0;
            const int error = writeAll(block_, sizeof(block_));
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
    const size_t left = used_;
    used_ = 0;
    const int writeError = writeAll(block_, left);
    const int fd = fd_;
    fd_ = -1;
    const int closeError = ::close(fd) != 0 ? errno : 0;
    return writeError != 0 ? writeError : closeError;
}

void en_mgmt_DumpFileStdoutLine(const char *path)
{
    out_printf("ERROR: Dump file %s is the standard output\n", path);
}
