/*
 * qirtcli_en_mgmt_dump_file.h: the file of a dump (-f), shared by the
 * steering dump and the resource dump, and the rules every dump file keeps.
 *
 * The tool runs as root, often in directories that other users can write:
 *
 *   - the path is resolved one component at a time, as the kernel resolves
 *     it (an absolute path from the process's root directory, "/"), on the
 *     oldest calls that serve (openat, fstatat, readlinkat), and every
 *     symbolic link met on the way (in any component, and in
 *     what a link leads to) is judged before it is followed: in a directory
 *     that is sticky and world-writable, a link is followed only when it
 *     belongs to the user running the tool or to the directory's owner (the
 *     rule of Linux's fs.protected_symlinks, kept by the tool itself);
 *     otherwise the open fails with EACCES, and nothing is created. More
 *     than 40 links fail with ELOOP;
 *   - in such a directory, an existing regular file or named pipe that
 *     belongs neither to the user running the tool nor to the directory's
 *     owner is refused with EACCES before it is opened (the rules of
 *     fs.protected_regular and fs.protected_fifos), so such a pipe never
 *     holds the run; so is a regular file with more than one name (a hard
 *     link, where the kernel lets anyone link any file);
 *   - the file is opened in the directory in which its name was judged,
 *     and created only while its name is free (O_EXCL), with mode 0600; an
 *     existing file keeps its mode;
 *   - the file is locked (an exclusive lock) from the open to the close, and
 *     the lock is taken before the file is truncated: a run that finds the
 *     file locked fails at once, with the lock's error, and leaves the file
 *     as it was. Where the file system or the kernel has no locks (any
 *     other error of flock), the dump goes on without one;
 *   - a file that is the run's own standard output is refused
 *     (DUMP_FILE_IS_STDOUT) before anything is written or truncated.
 *
 * A character device (a terminal, /dev/null, /dev/full) holds no bytes to
 * mix: it is neither locked nor compared with standard output.
 */
#ifndef QIRTCLI_EN_MGMT_DUMP_FILE_H
#define QIRTCLI_EN_MGMT_DUMP_FILE_H

#include <stddef.h>

/* The error of en_mgmt_DumpFile::open for a file that is the standard output; every other error is errno's. */
#define DUMP_FILE_IS_STDOUT (-1)

/*
 * A driver that answers this many pieces in a row without a byte and with
 * its more flag set ends the dump as a failure: no sound driver does, and
 * otherwise the dump would never end. A piece with bytes starts the count
 * again.
 */
#ifndef QIRTCLI_DUMP_EMPTY_PIECES_MAX
#define QIRTCLI_DUMP_EMPTY_PIECES_MAX 1000
#endif

/*
 * The file of a dump, written with write() and closed on every path.
 * write() and close() return 0 or the error number; a failed write leaves
 * the file open for close().
 */
class en_mgmt_DumpFile {
  public:
    /*
     * buffered: writes are gathered into blocks of 64 KiB, so an error may
     * show at a later write or at close(). Blocks end where the file's
     * offset is a multiple of 64 KiB: a write into the page cache at such
     * an offset costs less than one across it.
     */
    explicit en_mgmt_DumpFile(bool buffered = false) : buffered_(buffered) {}
    en_mgmt_DumpFile(const en_mgmt_DumpFile &) = delete;
    en_mgmt_DumpFile &operator=(const en_mgmt_DumpFile &) = delete;
    ~en_mgmt_DumpFile();

    /* Creates or truncates the file under the rules above; returns 0, the error number or DUMP_FILE_IS_STDOUT. */
    int open(const char *path);
    int write(const void *data, size_t len);
    /*
     * From now on writes are gathered into blocks, as with buffered; the
     * first block ends at the next multiple. Once gathering, nothing changes.
     */
    void gatherBlocks()
    {
        if (buffered_) {
            return;
        }
        buffered_ = true;
        start_ = used_ = static_cast<size_t>(offset_ % sizeof(block_));
    }
    int close();

  private:
    int writeAll(const char *at, size_t len);
    int fd_ = -1;
    bool buffered_ = false;
    unsigned long long offset_ = 0; /* bytes written into the file */
    size_t start_ = 0;              /* where the block's bytes start (its first block only) */
    size_t used_ = 0;               /* where they end */
    char block_[65536];
};

/*
 * The line that takes the place of the system's error text when open()
 * refused a file that is the standard output: "ERROR: Dump file %s is the
 * standard output" with the path as given.
 */
void en_mgmt_DumpFileStdoutLine(const char *path);

/* Counts the pieces of a dump that came without a byte while the driver said more follow. */
class en_mgmt_EmptyPieces {
  public:
    /* One answer: its byte count and its more flag. True when the dump must end (the bound is reached). */
    bool tooMany(size_t bytes, bool more)
    {
        count_ = bytes == 0 && more ? count_ + 1 : 0;
        return count_ >= QIRTCLI_DUMP_EMPTY_PIECES_MAX;
    }

  private:
    unsigned count_ = 0;
};

#endif /* QIRTCLI_EN_MGMT_DUMP_FILE_H */
