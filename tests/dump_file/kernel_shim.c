/*
 * kernel_shim.c: the tool on a kernel that lacks what a host's may lack, and
 * on a name that changes at the very moment the tool opens it (LD_PRELOAD,
 * for the dump file's tests; tests/lib/qirt_run.py's --kernel-shim and
 * --kernel-mode set it for every run of a test).
 *
 *   QIRT_KERNEL_MODE=o-path-einval       an open with O_PATH fails with EINVAL
 *                    o-path-ignored      O_PATH is ignored, as an unknown flag is
 *                    empty-path-refused  readlinkat and fstatat of the name "" (AT_EMPTY_PATH)
 *                                        fail with EINVAL
 *                    fstat-o-path-ebadf  fstat of an O_PATH descriptor fails with EBADF
 *                                        (Linux before 3.6)
 *                    flock-enosys        flock fails with ENOSYS
 *                    flock-einval        flock fails with EINVAL
 *                    fstatfs-enosys      fstatfs and statfs fail with ENOSYS
 *
 *   QIRT_SWAP_NAME=out      the name (as the tool passes it to openat)
 *   QIRT_SWAP_AT=create     before the open that makes the free name (O_CREAT)
 *               open        before the open of a name that was looked at
 *               enter       before the open of a directory to go on in
 *               readlink    before the read of a link's text
 *   QIRT_SWAP_TIMES=n       at that many such calls (default 1): the k-th one
 *                           first renames "swap.<k-1>", an entry of the same
 *                           directory, over the name (a directory there is
 *                           first renamed to "gone.<k-1>")
 *
 * Each call is taken under every name the C library may give it (the
 * fortified ones, the 64-bit ones, and glibc 2.17's __fxstat family), so that
 * a build against any glibc meets the same kernel. Every other call goes to
 * the system as it is.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>
#include <unistd.h>

#ifndef O_PATH
#define O_PATH 010000000
#endif
#ifndef AT_EMPTY_PATH
#define AT_EMPTY_PATH 0x1000
#endif

/* The kernel's modes; tests/CMakeLists.txt makes the tests of each from the names below. */
enum kernel_mode {
    NO_MODE,
    O_PATH_EINVAL,
    O_PATH_IGNORED,
    EMPTY_PATH_REFUSED,
    FSTAT_O_PATH_EBADF,
    FLOCK_ENOSYS,
    FLOCK_EINVAL,
    FSTATFS_ENOSYS,
    MODES
};
static const char *const mode_names[MODES] = {
    [O_PATH_EINVAL] = "o-path-einval",
    [O_PATH_IGNORED] = "o-path-ignored",
    [EMPTY_PATH_REFUSED] = "empty-path-refused",
    [FSTAT_O_PATH_EBADF] = "fstat-o-path-ebadf",
    [FLOCK_ENOSYS] = "flock-enosys",
    [FLOCK_EINVAL] = "flock-einval",
    [FSTATFS_ENOSYS] = "fstatfs-enosys",
};

/* The mode QIRT_KERNEL_MODE names: NO_MODE without one, MODES for a name of none. */
static enum kernel_mode current_mode(void)
{
    const char *set = getenv("QIRT_KERNEL_MODE");
    if (set == NULL || *set == '\0') {
        return NO_MODE;
    }
    for (int m = NO_MODE + 1; m < MODES; m++) {
        if (strcmp(set, mode_names[m]) == 0) {
            return (enum kernel_mode)m;
        }
    }
    return MODES;
}

static int mode_is(enum kernel_mode mode)
{
    return current_mode() == mode;
}

/* A mode of no name would leave the kernel as it is and pass its test unseen: the run ends. */
__attribute__((constructor)) static void check_mode(void)
{
    if (current_mode() == MODES) {
        fprintf(stderr, "kernel_shim: QIRT_KERNEL_MODE=%s names no mode\n", getenv("QIRT_KERNEL_MODE"));
        _exit(125);
    }
}

/* The next definition of a call: the C library's. */
#define REAL(type, symbol) ((type)dlsym(RTLD_NEXT, symbol))

static unsigned swapped;

/* The call that is about to be made: "create", "open", "enter" or "readlink". */
static void swap_at(const char *call, int dirfd, const char *name)
{
    const char *want = getenv("QIRT_SWAP_NAME");
    const char *at = getenv("QIRT_SWAP_AT");
    const char *times = getenv("QIRT_SWAP_TIMES");
    if (want == NULL || at == NULL || strcmp(name, want) != 0 || strcmp(at, call) != 0) {
        return;
    }
    if (swapped >= (times != NULL ? (unsigned)strtoul(times, NULL, 10) : 1u)) {
        return;
    }
    char from[64];
    char gone[64];
    snprintf(from, sizeof(from), "swap.%u", swapped);
    snprintf(gone, sizeof(gone), "gone.%u", swapped);
    swapped++;
    struct stat st;
    if (fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
        renameat(dirfd, name, dirfd, gone);
    }
    renameat(dirfd, from, dirfd, name);
}

static void swap_before(int dirfd, const char *name, int flags)
{
    if ((flags & O_ACCMODE) == O_WRONLY) {
        swap_at((flags & O_CREAT) != 0 ? "create" : "open", dirfd, name);
    } else if ((flags & O_DIRECTORY) != 0) {
        swap_at("enter", dirfd, name);
    }
}

/* The flags of an open as this kernel takes them: -1 (errno set) for a refused open. */
static int open_flags(int flags)
{
    if ((flags & O_PATH) == O_PATH) {
        if (mode_is(O_PATH_EINVAL)) {
            errno = EINVAL;
            return -1;
        }
        if (mode_is(O_PATH_IGNORED)) {
            return flags & ~O_PATH;
        }
    }
    return flags;
}

typedef int (*openat_fn)(int, const char *, int, ...);

static int open_at(const char *symbol, int dirfd, const char *name, int flags, mode_t mode)
{
    openat_fn real = REAL(openat_fn, symbol);
    flags = open_flags(flags);
    if (flags == -1) {
        return -1;
    }
    swap_before(dirfd, name, flags);
    return real(dirfd, name, flags, mode);
}

static int open_cwd(const char *symbol, const char *name, int flags, mode_t mode)
{
    int (*real)(const char *, int, ...) = REAL(int (*)(const char *, int, ...), symbol);
    flags = open_flags(flags);
    if (flags == -1) {
        return -1;
    }
    swap_before(AT_FDCWD, name, flags);
    return real(name, flags, mode);
}

#define MODE_ARG(flags, mode)                                                                                          \
    mode_t mode = 0;                                                                                                   \
    if (((flags)&O_CREAT) != 0) {                                                                                      \
        va_list ap;                                                                                                    \
        va_start(ap, flags);                                                                                           \
        mode = va_arg(ap, mode_t);                                                                                     \
        va_end(ap);                                                                                                    \
    }

int openat(int dirfd, const char *name, int flags, ...)
{
    MODE_ARG(flags, mode)
    return open_at("openat", dirfd, name, flags, mode);
}

int openat64(int dirfd, const char *name, int flags, ...)
{
    MODE_ARG(flags, mode)
    return open_at("openat64", dirfd, name, flags, mode);
}

int open(const char *name, int flags, ...)
{
    MODE_ARG(flags, mode)
    return open_cwd("open", name, flags, mode);
}

int open64(const char *name, int flags, ...)
{
    MODE_ARG(flags, mode)
    return open_cwd("open64", name, flags, mode);
}

/* The fortified opens (no O_CREAT: those pass the mode to the plain call). */
int __openat_2(int dirfd, const char *name, int flags)
{
    return open_at("openat", dirfd, name, flags, 0);
}

int __openat64_2(int dirfd, const char *name, int flags)
{
    return open_at("openat64", dirfd, name, flags, 0);
}

int __open_2(const char *name, int flags)
{
    return open_cwd("open", name, flags, 0);
}

int __open64_2(const char *name, int flags)
{
    return open_cwd("open64", name, flags, 0);
}

/* A call by an empty name (the descriptor itself) that this kernel refuses. */
static int empty_refused(const char *name, int flags)
{
    if (mode_is(EMPTY_PATH_REFUSED) && (name[0] == '\0' || (flags & AT_EMPTY_PATH) != 0)) {
        errno = EINVAL;
        return 1;
    }
    return 0;
}

ssize_t readlinkat(int dirfd, const char *name, char *buf, size_t len)
{
    if (empty_refused(name, 0)) {
        return -1;
    }
    swap_at("readlink", dirfd, name);
    return REAL(ssize_t(*)(int, const char *, char *, size_t), "readlinkat")(dirfd, name, buf, len);
}

ssize_t __readlinkat_chk(int dirfd, const char *name, char *buf, size_t len, size_t buflen)
{
    if (empty_refused(name, 0)) {
        return -1;
    }
    swap_at("readlink", dirfd, name);
    return REAL(ssize_t(*)(int, const char *, char *, size_t, size_t), "__readlinkat_chk")(dirfd, name, buf, len,
                                                                                           buflen);
}

int fstatat(int dirfd, const char *name, struct stat *st, int flags)
{
    if (empty_refused(name, flags)) {
        return -1;
    }
    return REAL(int (*)(int, const char *, struct stat *, int), "fstatat")(dirfd, name, st, flags);
}

int fstatat64(int dirfd, const char *name, struct stat64 *st, int flags)
{
    if (empty_refused(name, flags)) {
        return -1;
    }
    return REAL(int (*)(int, const char *, struct stat64 *, int), "fstatat64")(dirfd, name, st, flags);
}

int __fxstatat(int ver, int dirfd, const char *name, struct stat *st, int flags)
{
    if (empty_refused(name, flags)) {
        return -1;
    }
    return REAL(int (*)(int, int, const char *, struct stat *, int), "__fxstatat")(ver, dirfd, name, st, flags);
}

int __fxstatat64(int ver, int dirfd, const char *name, struct stat64 *st, int flags)
{
    if (empty_refused(name, flags)) {
        return -1;
    }
    return REAL(int (*)(int, int, const char *, struct stat64 *, int), "__fxstatat64")(ver, dirfd, name, st, flags);
}

/* fstat of an O_PATH descriptor, on a kernel that refuses it. */
static int fstat_refused(int fd)
{
    if (mode_is(FSTAT_O_PATH_EBADF)) {
        const int flags = fcntl(fd, F_GETFL);
        if (flags != -1 && (flags & O_PATH) == O_PATH) {
            errno = EBADF;
            return 1;
        }
    }
    return 0;
}

int fstat(int fd, struct stat *st)
{
    return fstat_refused(fd) ? -1 : REAL(int (*)(int, struct stat *), "fstat")(fd, st);
}

int fstat64(int fd, struct stat64 *st)
{
    return fstat_refused(fd) ? -1 : REAL(int (*)(int, struct stat64 *), "fstat64")(fd, st);
}

int __fxstat(int ver, int fd, struct stat *st)
{
    return fstat_refused(fd) ? -1 : REAL(int (*)(int, int, struct stat *), "__fxstat")(ver, fd, st);
}

int __fxstat64(int ver, int fd, struct stat64 *st)
{
    return fstat_refused(fd) ? -1 : REAL(int (*)(int, int, struct stat64 *), "__fxstat64")(ver, fd, st);
}

int flock(int fd, int op)
{
    if (mode_is(FLOCK_ENOSYS) || mode_is(FLOCK_EINVAL)) {
        errno = mode_is(FLOCK_ENOSYS) ? ENOSYS : EINVAL;
        return -1;
    }
    return REAL(int (*)(int, int), "flock")(fd, op);
}

static int statfs_refused(void)
{
    if (mode_is(FSTATFS_ENOSYS)) {
        errno = ENOSYS;
        return 1;
    }
    return 0;
}

int fstatfs(int fd, struct statfs *fs)
{
    return statfs_refused() ? -1 : REAL(int (*)(int, struct statfs *), "fstatfs")(fd, fs);
}

int fstatfs64(int fd, struct statfs64 *fs)
{
    return statfs_refused() ? -1 : REAL(int (*)(int, struct statfs64 *), "fstatfs64")(fd, fs);
}

int statfs(const char *name, struct statfs *fs)
{
    return statfs_refused() ? -1 : REAL(int (*)(const char *, struct statfs *), "statfs")(name, fs);
}

int statfs64(const char *name, struct statfs64 *fs)
{
    return statfs_refused() ? -1 : REAL(int (*)(const char *, struct statfs64 *), "statfs64")(name, fs);
}
