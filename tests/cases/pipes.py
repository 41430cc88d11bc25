"""Pipes and FIFOs for the golden cases that need them (dump_file.case, output_integrity.case), which
load this module with a line "load: pipes" before their first case. It adds these keys:

  stdout-to: reader-gone      standard output is a pipe whose reading end is already closed
  stdout-to: full-pipe        a non-blocking pipe, full when the run starts, emptied once while the
                              run is held at its fifo (below); the output checked is what the run
                              wrote into it
  fifo: rsc.bin 2457600       that file of the run's directory is a FIFO, read by the runner while
                              the run writes it. The runner pauses after that many bytes: a run that
                              writes more than those and the 64 KiB the FIFO holds waits there (it
                              is held); then the held-fd lines are read and a full-pipe is emptied,
                              and the runner reads on. Afterwards the file holds what the run wrote
                              (for file, file-size, file-sha256)
  held-fd: 0 /dev/null        what descriptor 0 of the held run is open on (/proc/PID/fd/0);
                              @WORKDIR@ is the run's directory

The runner's wait (run_cases.collect) tells a PipeRun of the events on its FIFO; the runner still
waits on events only. A run that sleeps writing to the full pipe of "stdout-to: full-pipe" before
it is held at its fifo waits for the runner, which waits for the fifo: while it keeps that pipe
full, the runner looks at a quiet run's state (/proc/PID/wchan and syscall) and fails a run found
asleep on it.
"""
import os

STDOUT_TO = ("reader-gone", "full-pipe")


def full_pipe():
    """A pipe whose writing end is non-blocking and full: (reading end, writing end, bytes in it)."""
    reader, writer = os.pipe()
    os.set_blocking(writer, False)
    filled = 0
    for size in (65536, 4096, 1):
        try:
            while True:
                filled += os.write(writer, b"\0" * size)
        except BlockingIOError:
            pass
    return reader, writer, filled


# While the runner keeps a pipe of the run full (stdout-to: full-pipe before the hold), a run that
# sleeps writing to it waits for the runner, and nothing tells the runner so: a writer asleep on a
# pipe raises no event. So while it keeps the pipe full, after each quiet interval of this many
# milliseconds the runner looks at what the run sleeps in; the time decides nothing, a run found
# elsewhere is waited for on.
LOOK_MS = 200


def sleeps_writing_to(pid, reader):
    """Whether process pid sleeps in a write to the pipe whose reading end is reader."""
    try:
        with open(f"/proc/{pid}/wchan") as f:  # pipe_write; anon_pipe_write or fifo_pipe_write since 6.x
            if not f.read().strip().endswith("pipe_write"):
                return False
        with open(f"/proc/{pid}/syscall") as f:
            fd = int(f.read().split()[1], 16)  # the first argument of a write: the descriptor
        return os.stat(f"/proc/{pid}/fd/{fd}").st_ino == os.fstat(reader).st_ino
    except (OSError, ValueError, IndexError):
        return False


def run_io(case, workdir):
    """The PipeRun of a case that uses a key of this module, else None."""
    if case.get("stdout-to") in STDOUT_TO or case.get("fifo") or case.all("held-fd"):
        return PipeRun(case, workdir)
    return None


class PipeRun:
    """One run's pipes and FIFO: the standard output it gets (stdout), the FIFO it writes, and what
    the held run's descriptors were open on (held_fds). prepare() before the run starts, started()
    after; the runner's wait calls fds(), ready(), new_pipes(), quiet_ms(), quiet() and ended();
    finish() after the run; close() in any case."""

    def __init__(self, case, workdir):
        self.case, self.workdir = case, workdir
        self.kind = case.get("stdout-to") if case.get("stdout-to") in STDOUT_TO else None
        self.fifo_spec = case.get("fifo")
        if (self.kind == "full-pipe" or case.all("held-fd")) and not self.fifo_spec:
            raise SystemExit(f"{case.name}: stdout-to: full-pipe and held-fd need a fifo: line")
        self.stdout = None  # the file object of the run's standard output, if this module makes it
        self.pipe_reader = None  # the reading end of the full pipe
        self.filled = 0
        self.drained = []
        self.fifo = None  # the FIFO's reading end, while it is read
        self.fifo_fd = None  # the same descriptor, until closed
        self.want = 0
        self.data = bytearray()
        self.held = True
        self.held_back_given = False
        self.held_fds = {}
        self.stuck = None
        self.proc = None

    def prepare(self):
        if self.kind == "reader-gone":
            reader, writer = os.pipe()
            os.close(reader)
            self.stdout = os.fdopen(writer, "wb")
        elif self.kind == "full-pipe":
            self.pipe_reader, writer, self.filled = full_pipe()
            self.stdout = os.fdopen(writer, "wb")
        if self.fifo_spec:
            name, want = self.fifo_spec.rsplit(None, 1)
            self.path = os.path.join(self.workdir, name)
            os.mkfifo(self.path)
            self.fifo = self.fifo_fd = os.open(self.path, os.O_RDONLY | os.O_NONBLOCK)  # the run's open then does not wait
            self.want = int(want)
            self.held = False

    def started(self, proc):
        self.proc = proc
        if self.stdout is not None:  # the run's copy is its own now
            self.stdout.close()
            self.stdout = None

    # The runner's wait.
    def fds(self):
        """The descriptors to wait on besides the run's pipes."""
        return [] if self.fifo is None else [self.fifo]

    def ready(self, fd):
        """The FIFO is readable (or its writer closed it)."""
        try:
            chunk = os.read(self.fifo, (1 << 16) if self.held else self.want - len(self.data))
        except BlockingIOError:
            return
        if not chunk:
            self.fifo = None
        self.data += chunk
        if not self.held and len(self.data) >= self.want:
            self.hold()

    def hold(self):
        self.held = True
        for item in self.case.all("held-fd"):
            fd = item.split(None, 1)[0]
            try:
                self.held_fds[fd] = os.readlink(f"/proc/{self.proc.pid}/fd/{fd}")
            except OSError as e:
                self.held_fds[fd] = f"none ({e.strerror})"

    def new_pipes(self):
        """Pipes to read from now on ({descriptor: list to fill}): the full pipe, once the run is held."""
        if self.held and self.pipe_reader is not None and not self.held_back_given:
            self.held_back_given = True
            os.set_blocking(self.pipe_reader, False)
            return {self.pipe_reader: self.drained}
        return {}

    def quiet_ms(self, ended):
        """How long a quiet wait may last before quiet() looks at the run (None: no limit)."""
        return LOOK_MS if self.pipe_reader is not None and not self.held and not ended else None

    def quiet(self):
        if sleeps_writing_to(self.proc.pid, self.pipe_reader):
            self.stuck = ("the run sleeps writing to its standard output, a full pipe, before it is held "
                          "at its fifo (it should fail at once)")
            self.proc.kill()

    def ended(self):
        """The run ended: what it left in its FIFO, if it opened it."""
        while self.fifo is not None:
            try:
                chunk = os.read(self.fifo, 1 << 16)
            except BlockingIOError:  # another writer holds it open
                break
            if not chunk:
                break
            self.data += chunk
        self.fifo = None
        if not self.held:  # the run ended before it was held
            self.hold()

    def finish(self, out):
        """After the run: the FIFO's file holds what the run wrote; the output checked (out, or what
        the run wrote into the full pipe)."""
        if self.fifo_fd is not None:
            os.close(self.fifo_fd)
            self.fifo_fd = None
            os.remove(self.path)
            with open(self.path, "wb") as f:  # for file, file-size and file-sha256
                f.write(self.data)
        return out if self.pipe_reader is None else b"".join(self.drained)[self.filled:]

    def close(self):
        for fd in (self.fifo_fd, self.pipe_reader):
            if fd is not None:
                os.close(fd)
        self.fifo_fd = self.pipe_reader = None
        if self.stdout is not None:
            self.stdout.close()
            self.stdout = None

    def check(self):
        failures = [] if self.stuck is None else [self.stuck]
        for item in self.case.all("held-fd"):
            fd, want = item.split(None, 1)
            want = want.replace("@WORKDIR@", os.path.realpath(self.workdir))
            if self.held_fds.get(fd) != want:
                failures.append(f"descriptor {fd} of the held run: {self.held_fds.get(fd)}, expected {want}")
        return failures
