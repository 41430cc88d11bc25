#!/usr/bin/env python3
"""Dumps into random paths of random trees: no write lands where the rules
of dump files do not allow it.

Each run builds a small tree in a fresh directory: directories that are
sticky and world-writable, only world-writable, only sticky or ordinary;
regular files, named pipes and symbolic links (relative and absolute texts,
chains, loops, dangling ones), and second names (hard links) of files; each
owned by root or by nobody. A model of
the rules (below) resolves a random path in the tree as the kernel resolves
it, judging every link on the way and the file at the end, and says what the
run must do: write one file (an existing one, a pipe, or one it makes) or
fail with one error. Then one of the two dumps runs with that path, and
everything in the tree is compared with what it was: only the file the model
names may change, and it holds the dump; a failed run changes nothing and
prints the model's error text. Every pipe has a reader held by this script
(open without waiting), so a pipe the tool should not have opened never holds
the run: what was written into it shows.

The seeds are fixed, so every run of the test puts the same paths. The tests
run as root (the tree's owners). Runs the real qirtcli against our
libvmkmgmt.so, as tests/lib/qirt_run.py runs it, and prints one line per
check and the tally line; a failure shows the seed, the tree and the path.
"""
import errno
import os
import pwd
import random
import shutil
import stat
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import scaffold  # noqa: E402

RUNS = 300
LINKS_MAX = 40
SCENARIO = '{"callbacks": {"STEERING_DUMP": {"text": "FT 0x1 level 0\\n"}, "RESOURCE_DUMP": {"segments": [5]}}}'
# The dumps: the arguments before the path.
DUMPS = {"-t": ["-n", "vmnic4", "-t", "-f"], "-D": ["-n", "vmnic4", "-D", "0x1000", "-f"]}
# Directory modes: sticky and world-writable (the guarded kind), and three that are not guarded.
DIR_MODES = [0o1777, 0o1777, 0o0777, 0o1755, 0o0755]
# The names of the tree, the same in every directory, so that random paths meet entries.
DIR_NAMES = ["d", "e"]
FILE_NAMES = ["f", "g"]
PIPE_NAMES = ["p"]
LINK_NAMES = ["k", "m", "n"]
HARD_NAMES = ["h"]  # a second name of a file of the tree
FREE_NAME = "x"  # never planted: a dump makes it
NAMES = DIR_NAMES + FILE_NAMES + PIPE_NAMES + LINK_NAMES + HARD_NAMES + [FREE_NAME, "..", "."]


class Escape(Exception):
    """The path leaves the tree: the model cannot tell what is above it, so the path is not put."""


class Node:
    def __init__(self, kind, uid, parent=None, mode=0o644, target=None):
        self.kind, self.uid, self.parent, self.mode, self.target = kind, uid, parent, mode, target
        self.children = {}
        self.nlink = 1


def guarded(d):
    return d.mode & stat.S_ISVTX and d.mode & stat.S_IWOTH


def trusted(entry, d):
    return entry.uid == 0 or entry.uid == d.uid


class Model:
    """The tree, and what a dump into a path of it must do."""

    def __init__(self, rng, top_abs, nobody):
        self.top_abs = top_abs
        self.rng = rng
        self.owners = [0, nobody]
        self.top = Node("dir", rng.choice(self.owners), mode=rng.choice(DIR_MODES))
        self.files = []  # the files made so far, for second names
        self.fill(self.top, 0)

    def fill(self, d, depth):
        rng = self.rng
        for name in DIR_NAMES:
            if depth < 2 and rng.random() < 0.6:
                sub = Node("dir", rng.choice(self.owners), d, mode=rng.choice(DIR_MODES))
                d.children[name] = sub
                self.fill(sub, depth + 1)
        for name in FILE_NAMES:
            if rng.random() < 0.6:
                d.children[name] = Node("file", rng.choice(self.owners), d)
                self.files.append(d.children[name])
        for name in PIPE_NAMES:
            if rng.random() < 0.4:
                d.children[name] = Node("pipe", rng.choice(self.owners), d)
        for name in LINK_NAMES:
            if rng.random() < 0.7:
                d.children[name] = Node("link", rng.choice(self.owners), d, target=self.random_path(link=True))
        for name in HARD_NAMES:
            if self.files and rng.random() < 0.4:
                node = rng.choice(self.files)
                node.nlink += 1
                d.children[name] = node

    def random_path(self, link=False):
        rng = self.rng
        if link or rng.random() < 0.3:
            parts = [rng.choice(NAMES) for _ in range(rng.randint(1, 4))]
        else:
            parts = self.walk_path()
        text = "/".join(parts)
        if rng.random() < 0.2:
            text = self.top_abs + "/" + text
        if rng.random() < 0.05:
            text += "/"
        if rng.random() < 0.05:
            text = text.replace("/", "//", 1)
        return text

    def walk_path(self):
        """Names of entries that are there, down the directories, mostly ending in one that is no directory."""
        rng = self.rng
        parts, d = [], self.top
        while True:
            names = sorted(d.children) + [FREE_NAME] + ([".."] if d is not self.top else [])
            name = rng.choice(names)
            parts.append(name)
            node = d.children.get(name)
            if name == "..":
                d = d.parent
            elif node is not None and node.kind == "dir" and (rng.random() < 0.8 or len(parts) < 2):
                d = node
            elif node is not None and node.kind == "link" and rng.random() < 0.3:
                parts.append(rng.choice(NAMES))
                return parts
            else:
                return parts

    def resolve(self, path):
        """("write", directory, name) or ("error", errno) for a dump into path; Escape when it leaves."""
        cur, rest, links = self.start(path)
        cur = cur or self.top
        while True:
            rest = rest.lstrip("/")
            if rest == "":
                return ("error", errno.EISDIR)
            comp, sep, after = rest.partition("/")
            more = after.strip("/") != ""
            slash = sep == "/"
            if comp in (".", ".."):
                if not more:
                    return ("error", errno.EISDIR)
                if comp == "..":
                    if cur is self.top:
                        raise Escape()
                    cur = cur.parent
                rest = sep + after
                continue
            node = cur.children.get(comp)
            if node is None:
                if more:
                    return ("error", errno.ENOENT)
                if slash:
                    return ("error", errno.EISDIR)
                return ("write", cur, comp)
            if node.kind == "link":
                links += 1
                if links > LINKS_MAX:
                    return ("error", errno.ELOOP)
                if guarded(cur) and not trusted(node, cur):
                    return ("error", errno.EACCES, "link")
                start, target, _ = self.start(node.target)
                if start is not None:
                    cur = start
                rest = target + sep + after
                continue
            if more:
                if node.kind != "dir":
                    return ("error", errno.ENOTDIR)
                cur = node
                rest = sep + after
                continue
            if slash or node.kind == "dir":
                return ("error", errno.EISDIR)
            if guarded(cur) and not trusted(node, cur):
                return ("error", errno.EACCES, node.kind)
            if guarded(cur) and node.nlink > 1:
                return ("error", errno.EACCES, "hard link")
            return ("write", cur, comp)

    def start(self, text):
        """Where a text starts: (the top for an absolute one, else None for here, the rest, 0)."""
        if not text.startswith("/"):
            return None, text, 0
        text = "/" + text.lstrip("/")
        if not text.startswith(self.top_abs + "/"):
            raise Escape()
        return self.top, text[len(self.top_abs):], 0

    def plant(self, where, d=None):
        """Makes the tree at where (which exists); returns the descriptors of the pipes' readers by path."""
        d = d or self.top
        readers = {}
        if d is self.top:
            self.planted = {}  # the path of each file made, by its node
        for name, node in d.children.items():
            path = os.path.join(where, name)
            if node.kind == "file" and id(node) in self.planted:
                os.link(self.planted[id(node)], path)
                continue
            if node.kind == "dir":
                os.mkdir(path)
                readers.update(self.plant(path, node))
                os.chmod(path, node.mode)
            elif node.kind == "file":
                with open(path, "w") as f:
                    f.write(f"{name} of uid {node.uid}\n")
                self.planted[id(node)] = path
            elif node.kind == "pipe":
                os.mkfifo(path)
                readers[path] = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
            else:
                os.symlink(node.target, path)
            os.chown(path, node.uid, node.uid, follow_symlinks=False)
        return readers

    def names_of(self, node, d=None):
        """Every path in the tree (from the top) of a node: a file with a second name has two."""
        d = d or self.top
        found = []
        for name, child in d.children.items():
            if child is node:
                found.append(self.path_of(d, name))
            if child.kind == "dir" and child.parent is d:
                found += self.names_of(node, child)
        return found

    def path_of(self, d, name):
        parts = [name]
        while d is not self.top:
            parts.append(next(n for n, c in d.parent.children.items() if c is d))
            d = d.parent
        return os.path.join(*reversed(parts))

    def describe(self, d=None, indent="  "):
        d = d or self.top
        lines = [] if d is not self.top else [f"top: mode {d.mode:o} uid {d.uid}"]
        for name, node in sorted(d.children.items()):
            extra = f" mode {node.mode:o}" if node.kind == "dir" else f" -> {node.target}" if node.target else ""
            lines.append(f"{indent}{name}: {node.kind} uid {node.uid}{extra}"
                         + (f", one of {node.nlink} names" if node.nlink > 1 else ""))
            if node.kind == "dir" and node.parent is d:
                lines += self.describe(node, indent + "  ")
        return lines


def snapshot(top):
    """Everything in the tree: path -> (kind, owner, mode, content or link text)."""
    seen = {}
    for dirpath, dirnames, filenames in os.walk(top):
        for name in dirnames + filenames:
            path = os.path.join(dirpath, name)
            st = os.lstat(path)
            if stat.S_ISLNK(st.st_mode):
                what = os.readlink(path)
            elif stat.S_ISREG(st.st_mode):
                with open(path, "rb") as f:
                    what = f.read()
            else:
                what = None
            seen[os.path.relpath(path, top)] = (stat.S_IFMT(st.st_mode), st.st_uid, stat.S_IMODE(st.st_mode), what)
    return seen


def drain(fd):
    data = b""
    while True:
        try:
            chunk = os.read(fd, 65536)
        except BlockingIOError:
            return data
        if not chunk:
            return data
        data += chunk


def error_line(dump, path, code):
    text = os.strerror(code)
    if dump == "-t":
        return f"{text} \n"
    return f"<string>ERROR: Fail to open {path} for writing ({text}))\n"


def one_run(tool, work, index, dump_bytes, nobody, outcomes):
    """None, or what went wrong in run index."""
    rng = random.Random(f"dump paths {index}")
    top = os.path.join(work, "top")
    model = Model(rng, top, nobody)
    for _ in range(100):
        path = model.random_path()
        try:
            want = model.resolve(path)
            break
        except Escape:
            continue
    else:
        return None
    dump = rng.choice(sorted(DUMPS))
    os.mkdir(top)
    readers = {}
    try:
        readers = model.plant(top)
        os.chmod(top, model.top.mode)
        os.chown(top, model.top.uid, model.top.uid)
        before = snapshot(work)
        proc = tool.run(DUMPS[dump] + [path], env=scaffold.scenario_env(work), cwd=top, timeout=60)
        out = proc.stdout.decode("utf-8", "replace")
        after = snapshot(work)
        written = {os.path.relpath(p, work): drain(fd) for p, fd in readers.items()}
    finally:
        for fd in readers.values():
            os.close(fd)
        shutil.rmtree(top, ignore_errors=True)
    problems = []
    if want[0] == "error":
        outcomes.add(("error", errno.errorcode[want[1]]) + tuple(want[2:]))
        if proc.returncode != 1 or error_line(dump, path, want[1]) not in out:
            problems.append(f"expected the error {os.strerror(want[1])!r}; exit status {proc.returncode}, output {out!r}")
        allowed = None
        also = set()
    else:
        _, d, name = want
        allowed = os.path.join("top", model.path_of(d, name))
        node = d.children.get(name)
        # The other names of the file written hold the dump too.
        also = {os.path.join("top", p) for p in model.names_of(node)} - {allowed} if node else set()
        kind = ("hard link" if node.nlink > 1 else node.kind) if node else "new"
        outcomes.add(("write", kind, "guarded" if guarded(d) else "not guarded"))
        if proc.returncode != 0:
            problems.append(f"expected a dump into {allowed}; exit status {proc.returncode}, output {out!r}")
        if node is not None and node.kind == "pipe":
            got = written.get(allowed, b"")
        else:
            got = after.get(allowed, (None, None, None, b""))[3]
        if got != dump_bytes[dump]:
            problems.append(f"{allowed} holds {got!r}, not the dump")
    for p in sorted(set(before) | set(after)):
        if p != allowed and p not in also and before.get(p) != after.get(p):
            problems.append(f"{p} changed: {before.get(p)} -> {after.get(p)}")
    for p, data in sorted(written.items()):
        if p != allowed and data:
            problems.append(f"the pipe {p} was written: {data!r}")
    if problems:
        return "\n".join([f"run {index}: {dump} -f {path!r}; the model: {want[0]} "
                          f"{allowed if allowed else os.strerror(want[1])}"] + model.describe() + problems)
    return None


def main():
    opts, tool, tally = scaffold.start(__doc__, lambda ap: ap.add_argument(
        "--runs", type=int, default=RUNS, help="how many runs (seeds 0 to runs - 1)"))
    nobody = pwd.getpwnam("nobody").pw_uid
    with scaffold.Work("qirt-dump-paths-", SCENARIO) as work:
        # What each dump writes, from a plain file.
        dump_bytes = {}
        for dump, args in DUMPS.items():
            tool.run(args + ["plain"], env=scaffold.scenario_env(work), cwd=work)
            with open(os.path.join(work, "plain"), "rb") as f:
                dump_bytes[dump] = f.read()
        failures = []
        outcomes = set()
        for index in range(opts.runs):
            problem = one_run(tool, work, index, dump_bytes, nobody, outcomes)
            if problem:
                failures.append(problem)
        tally.check(not failures, f"{opts.runs} random paths: every write where the rules allow it, and only there",
                    "\n".join(failures[:5]))
        # The fuzzer itself: its trees and paths reach every outcome of the rules.
        wanted = {("error", "EACCES", "link"), ("error", "EACCES", "file"), ("error", "EACCES", "pipe"),
                  ("error", "ELOOP"), ("error", "ENOENT"), ("error", "ENOTDIR"),
                  ("error", "EISDIR"), ("write", "new", "guarded"), ("write", "file", "guarded"),
                  ("write", "pipe", "guarded"), ("write", "file", "not guarded"), ("write", "pipe", "not guarded"),
                  ("error", "EACCES", "hard link"), ("write", "hard link", "not guarded")}
        missing = wanted - outcomes
        tally.check(not missing, "the random paths meet every outcome of the rules",
                    f"never met: {sorted(missing)}; met: {sorted(outcomes)}")
    return tally.summary()


if __name__ == "__main__":
    sys.exit(main())
