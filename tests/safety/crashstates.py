#!/usr/bin/env python3
"""Power cuts at the level of the system calls the program really makes.

For each kind of change, crashstate_driver runs it under strace. Its file system calls are replayed on a model
of the data folder (files by inode, names by folder entry) that knows what is on disk for sure: a file's bytes
once fsync or fdatasync of that file returned, the folder's names once fsync of the folder returned. A power cut
before any of the calls may leave the disk with what is sure plus any part of the rest:

- a create, rename, link, unlink, symlink or mkdir not yet flushed with its folder may be lost, and losses keep
  program order: the names hold the flushed ones plus the first k of the rest, for any k;
- each 4 KiB page of a file written since its last flush holds its bytes as of its flush (zeros if it had none)
  or after any later write that touched it (so a write may be kept, lost, or torn between pages); the length is
  the flushed one or any later one; fdatasync does not make a shorter length sure (a truncation needs fsync).

Every such folder (all of them where few, else a fixed-seed sample) is written out and recovered by the program
(crashstate_driver recover); the recovered files must be exactly the old ones or the new ones, the new ones once
the change was reported done. Then some of those recoveries are traced in turn and cut the same way before each
of their calls, and recovered again: the result must be what the uninterrupted recovery gave; and some of those
second recoveries are traced, cut and recovered a third time, with the same result.

The "old" files are the case's files before the change, and recovery of the folder as it stood when the change
began must give them; the "new" ones its files after, which a run without a cut must leave. Only the data files
may remain after a recovery.

Exit status 0 when every folder recovered as it must, 1 otherwise (the failures are listed), 2 on a fault of
the harness itself (such as a system call it does not model).
"""

import argparse
import hashlib
import itertools
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

PAGE = 4096
BATCH = 48  # folders recovered by one run of the driver
TRACED = ("openat,open,creat,write,pwrite64,writev,pwritev,pwritev2,lseek,ftruncate,truncate,fsync,fdatasync,"
          "sync,syncfs,sync_file_range,rename,renameat,renameat2,link,linkat,unlink,unlinkat,symlink,symlinkat,"
          "mkdir,mkdirat,rmdir,close,dup,dup2,dup3,fcntl,fallocate,copy_file_range,sendfile,ioctl,mmap")
PROC_FD = re.compile(r"^/proc/(?:self|\d+)/fd/(\d+)$")
CALL_LINE = re.compile(r"^(\w+)\((.*)\)\s+=\s+(\S+)")
# Calls after which a cut may leave something else than before them.
CHANGING = {"write", "pwrite64", "ftruncate", "truncate", "rename", "renameat", "renameat2", "link", "linkat",
            "unlink", "unlinkat", "symlink", "symlinkat", "mkdir", "mkdirat", "rmdir", "fsync", "fdatasync",
            "sync", "syncfs", "open", "openat", "creat", "sendfile", "copy_file_range", "ioctl"}


class HarnessError(Exception):
    """The harness cannot model what it saw: its own fault, not the program's."""


# ---------------------------------------------------------------------------------------------------------------
# Reading strace's output (strace -f -xx -s BIG -o FILE)


class Call:
    __slots__ = ("name", "args", "ret", "text")

    def __init__(self, name, args, ret, text):
        self.name, self.args, self.ret, self.text = name, args, ret, text


def split_args(text):
    """The top-level arguments of a call, as written."""
    args, depth, start, i, n = [], 0, 0, 0, len(text)
    while i < n:
        c = text[i]
        if c == '"':
            i += 1
            while i < n and text[i] != '"':
                i += 2 if text[i] == "\\" else 1
        elif c in "[{(":
            depth += 1
        elif c in "]})":
            depth -= 1
        elif c == "," and depth == 0:
            args.append(text[start:i].strip())
            start = i + 1
        i += 1
    if text[start:].strip():
        args.append(text[start:].strip())
    return args


def decode(arg):
    """A string argument printed with -xx."""
    if not arg.startswith('"'):
        raise HarnessError("not a string: " + arg[:80])
    if arg.endswith('"...'):
        raise HarnessError("strace cut a string short: raise -s")
    body = arg[1:-1]
    if body and not body.startswith("\\x"):
        raise HarnessError("string not in hex: " + arg[:80])
    return bytes.fromhex(body.replace("\\x", ""))


def parse_trace(path):
    calls, pending = [], {}
    with open(path, "r", encoding="ascii", errors="replace") as lines:
        for line in lines:
            line = line.rstrip("\n")
            pid, _, rest = line.partition(" ")
            rest = rest.lstrip()
            if not pid.isdigit():
                pid, rest = "0", line
            if rest.startswith("+++") or rest.startswith("---"):
                continue
            if rest.endswith("<unfinished ...>"):
                pending[pid] = rest[: -len("<unfinished ...>")].rstrip()
                continue
            if rest.startswith("<..."):
                head = pending.pop(pid, None)
                if head is None:
                    raise HarnessError("a resumed call without its start: " + line[:120])
                rest = head + rest[rest.index("resumed>") + len("resumed>"):]
            match = CALL_LINE.match(rest)
            if match is None:
                if rest.endswith("= ?"):  # a call the process did not return from (exit)
                    continue
                raise HarnessError("cannot read the line: " + line[:120])
            name, inner, ret_text = match.groups()
            ret = int(ret_text, 16) if ret_text.startswith("0x") else int(ret_text) if ret_text != "?" else -1
            calls.append(Call(name, split_args(inner), ret, rest))
    return calls


def offset_of(arg):
    """An offset passed by pointer, as strace shows it ("[0] => [4096]": the value before the call), or None."""
    return None if arg == "NULL" else int(arg.strip("[").split("]")[0])


def marker_of(call):
    """The text of a marker written by the driver to stderr, or None."""
    if call.name == "write" and call.args and call.args[0] == "2" and call.ret > 0:
        text = decode(call.args[1])
        if text.startswith(b"@@") and text.rstrip().endswith(b"@@"):
            return text.strip().strip(b"@").decode()
    return None


# ---------------------------------------------------------------------------------------------------------------
# The model of the folders


class FileData:
    """A file's bytes: hist[0] is on disk for sure, the later states are its writes and truncations since."""

    def __init__(self, content=b""):
        self.hist = [bytes(content)]
        # Longer lengths a truncation may still leave: fdatasync does not make a shorter length sure.
        self.longer = []

    @property
    def latest(self):
        return self.hist[-1]

    def write(self, offset, data):
        now = self.latest
        if offset > len(now):
            now = now + bytes(offset - len(now))
        self.hist.append(now[:offset] + data + now[offset + len(data):])

    def truncate(self, size):
        now = self.latest
        self.hist.append(now[:size] if size <= len(now) else now + bytes(size - len(now)))

    def fsync(self):
        self.hist = [self.latest]
        self.longer = []

    def fdatasync(self):
        size = len(self.latest)
        self.longer = sorted({len(h) for h in self.hist} | set(self.longer) - {size})
        self.longer = [n for n in self.longer if n > size]
        self.hist = [self.latest]

    def dimensions(self):
        """What a power cut may choose for this file: ('size', options) and ('page', p, options)."""
        dims = []
        sizes = []
        for n in [len(h) for h in self.hist] + self.longer:
            if n not in sizes:
                sizes.append(n)
        if len(sizes) > 1:
            dims.append(("size", sizes))
        if len(self.hist) > 1:
            longest = max(len(h) for h in self.hist)
            for p in range((longest + PAGE - 1) // PAGE):
                options = []
                for i, h in enumerate(self.hist):
                    # A page a truncation dropped is never written back; one the file did not have on disk yet
                    # reads as zeros while its write is lost.
                    if p * PAGE >= len(h) and i > 0:
                        continue
                    page = h[p * PAGE:(p + 1) * PAGE]
                    page += bytes(PAGE - len(page))
                    if page not in options:
                        options.append(page)
                if len(options) > 1:
                    dims.append(("page", p, options))
        return dims

    def content(self, dims, choice):
        """The bytes after a cut, given an option index for each of dimensions(): each page as of the last flush
        or after one of the later writes, the length any of those it had (past what was written, zeros)."""
        size = len(self.hist[0])
        pages = {}
        for dim, pick in zip(dims, choice):
            if dim[0] == "size":
                size = dim[1][pick]
            else:
                pages[dim[1]] = dim[2][pick]
        base = self.hist[0]
        out = bytearray(base[:size] + bytes(max(0, size - len(base))))
        for p, page in pages.items():
            end = min(size, (p + 1) * PAGE)
            if p * PAGE < end:
                out[p * PAGE:end] = page[:end - p * PAGE]
        return bytes(out)


class Inode:
    __slots__ = ("kind", "data", "target")

    def __init__(self, kind, data=None, target=None):
        self.kind, self.data, self.target = kind, data, target


class Model:
    """The folders below `root` as the traced program changes them."""

    def __init__(self, root, cwd=None):
        self.root = os.path.normpath(root)
        self.cwd = cwd or self.root
        self.inodes = {}
        self.entries = {}  # folder inode -> {name: inode}, as they stand
        self.durable = {}  # folder inode -> {name: inode}, on disk for sure
        self.pending = []  # name changes not yet flushed: (folder, [(name, inode or None)], text), in order
        self.fds = {}
        self.root_ino = self._new(Inode("dir"))

    def _new(self, inode):
        ino = len(self.inodes) + 1
        self.inodes[ino] = inode
        if inode.kind == "dir":
            self.entries[ino] = {}
            self.durable[ino] = {}
        return ino

    @classmethod
    def from_tree(cls, root, tree):
        """A model of a folder written from `tree` (see Model.tree), all of it on disk."""
        model = cls(root)
        by_group = {}
        for rel, kind, payload, group in sorted(tree, key=lambda e: e[0].count("/")):
            parent, name = model.lookup_rel(rel)
            if kind == "dir":
                ino = model._new(Inode("dir"))
            elif kind == "link":
                ino = model._new(Inode("link", target=payload))
            elif group in by_group:
                ino = by_group[group]
            else:
                ino = by_group[group] = model._new(Inode("file", FileData(payload)))
            model.entries[parent][name] = ino
            model.durable[parent][name] = ino
        return model

    def lookup_rel(self, rel):
        folder = self.root_ino
        parts = rel.split("/")
        for part in parts[:-1]:
            folder = self.entries[folder][part]
        return folder, parts[-1]

    # -- paths

    def resolve(self, path, follow=True, depth=0):
        """(folder inode, name, inode or None) for a path below the root; None for a path elsewhere."""
        if depth > 8:
            raise HarnessError("too many symbolic links: " + path)
        path = os.path.normpath(os.path.join(self.cwd, path))
        if path == self.root:
            return (None, None, self.root_ino)
        if not path.startswith(self.root + "/"):
            return None
        parts = path[len(self.root) + 1:].split("/")
        folder = self.root_ino
        for i, part in enumerate(parts):
            last = i == len(parts) - 1
            ino = self.entries[folder].get(part)
            inode = self.inodes.get(ino)
            if inode is not None and inode.kind == "link" and (follow or not last):
                here = os.path.join(self.root, *parts[:i])
                rest = parts[i + 1:]
                return self.resolve(os.path.join(here, inode.target, *rest), follow, depth + 1)
            if last:
                return (folder, part, ino)
            if inode is None or inode.kind != "dir":
                raise HarnessError("the model has no folder " + "/".join(parts[:i + 1]))
            folder = ino

    def _path_of(self, dirfd, path):
        if dirfd in ("AT_FDCWD", None) or path.startswith("/"):
            return path
        fd = self.fds.get(int(dirfd))
        if fd is None:
            return None
        return os.path.join(fd["path"], path)

    def rel(self, folder, name):
        """A readable name for a folder entry."""
        for parent, entries in self.entries.items():
            for n, ino in entries.items():
                if ino == folder:
                    return self.rel(parent, n) + "/" + name
        return name

    # -- changes

    def _rename_names(self, folder, changes, text):
        for name, ino in changes:
            if ino is None:
                self.entries[folder].pop(name, None)
            else:
                self.entries[folder][name] = ino
        self.pending.append((folder, changes, text))

    def apply(self, call):
        """Replays one successful call."""
        name, args, ret = call.name, call.args, call.ret
        if ret < 0:
            return
        if name in ("open", "openat", "creat"):
            if name == "openat":
                path, flags = self._path_of(args[0], os.fsdecode(decode(args[1]))), args[2]
            elif name == "open":
                path, flags = os.fsdecode(decode(args[0])), args[1]
            else:
                path, flags = os.fsdecode(decode(args[0])), "O_WRONLY|O_CREAT|O_TRUNC"
            self.fds.pop(ret, None)
            if path is None:
                return
            found = self.resolve(path, follow="O_NOFOLLOW" not in flags)
            if found is None:
                return
            folder, entry, ino = found
            if "O_TMPFILE" in flags:
                ino = self._new(Inode("file", FileData()))  # no name until a linkat gives it one
            elif ino is None:
                if "O_CREAT" not in flags:
                    raise HarnessError("opened a file the model does not have: " + path)
                ino = self._new(Inode("file", FileData()))
                self._rename_names(folder, [(entry, ino)], "create " + self.rel(folder, entry))
            inode = self.inodes[ino]
            if inode.kind == "file" and "O_TRUNC" in flags and inode.data.latest:
                inode.data.truncate(0)
            self.fds[ret] = {"ino": ino, "pos": 0, "append": "O_APPEND" in flags, "path": path}
        elif name == "close":
            self.fds.pop(int(args[0]), None)
        elif name in ("dup", "dup2", "dup3") or (name == "fcntl" and args[1].startswith("F_DUPFD")):
            self.fds.pop(ret, None)
            if int(args[0]) in self.fds:
                self.fds[ret] = self.fds[int(args[0])]
        elif name in ("mmap", "fcntl"):
            if name == "mmap" and args[4] != "-1" and int(args[4]) in self.fds and "MAP_SHARED" in args[3] \
                    and "PROT_WRITE" in args[2]:
                raise HarnessError("a shared writable mapping of a data file: not modelled")
        elif name in ("sendfile", "copy_file_range", "ioctl"):
            self._copy(call)
        elif name in ("lseek", "write", "pwrite64", "ftruncate", "fsync", "fdatasync", "syncfs", "writev",
                      "pwritev", "pwritev2", "fallocate", "sync_file_range"):
            fd = self.fds.get(int(args[0]))
            if name == "syncfs":
                self.sync_all()
                return
            if fd is None:
                return
            inode = self.inodes[fd["ino"]]
            if name == "lseek":
                fd["pos"] = ret
            elif name in ("write", "pwrite64"):
                data = decode(args[1])
                if len(data) < ret:
                    raise HarnessError("strace printed less than was written")
                offset = int(args[3]) if name == "pwrite64" else len(inode.data.latest) if fd["append"] else fd["pos"]
                inode.data.write(offset, data[:ret])
                if name == "write":
                    fd["pos"] = offset + ret
            elif name == "ftruncate":
                inode.data.truncate(int(args[1]))
            elif name in ("fsync", "fdatasync"):
                if inode.kind == "dir":
                    self.flush_names(fd["ino"])
                elif name == "fsync":
                    inode.data.fsync()
                else:
                    inode.data.fdatasync()
            else:
                raise HarnessError("not modelled on a data file: " + call.text[:120])
        elif name == "truncate":
            found = self.resolve(os.fsdecode(decode(args[0])))
            if found is not None:
                self.inodes[found[2]].data.truncate(int(args[1]))
        elif name == "sync":
            self.sync_all()
        elif name in ("rename", "renameat", "renameat2"):
            if name == "rename":
                old, new = os.fsdecode(decode(args[0])), os.fsdecode(decode(args[1]))
            else:
                old = self._path_of(args[0], os.fsdecode(decode(args[1])))
                new = self._path_of(args[2], os.fsdecode(decode(args[3])))
                if name == "renameat2" and "RENAME_EXCHANGE" in args[4]:
                    raise HarnessError("RENAME_EXCHANGE is not modelled")
            a, b = self.resolve(old, follow=False), self.resolve(new, follow=False)
            if a is None and b is None:
                return
            if a is None or b is None:
                raise HarnessError("a rename into or out of the traced folders: " + call.text[:120])
            text = "rename %s -> %s" % (self.rel(a[0], a[1]), self.rel(b[0], b[1]))
            if a[0] == b[0]:
                self._rename_names(a[0], [(a[1], None), (b[1], a[2])], text)
            else:
                self._rename_names(b[0], [(b[1], a[2])], text + " (its new name)")
                self._rename_names(a[0], [(a[1], None)], text + " (its old name)")
        elif name in ("link", "linkat"):
            if name == "link":
                old, new, follow = os.fsdecode(decode(args[0])), os.fsdecode(decode(args[1])), False
            else:
                old = self._path_of(args[0], os.fsdecode(decode(args[1])))
                new = self._path_of(args[2], os.fsdecode(decode(args[3])))
                follow = "AT_SYMLINK_FOLLOW" in args[4]
                # A file known by its descriptor, as QSaveFile and QFile::copy name their O_TMPFILE files.
                by_fd = PROC_FD.match(old or "")
                if by_fd or "AT_EMPTY_PATH" in args[4]:
                    fd = self.fds.get(int(by_fd.group(1)) if by_fd else int(args[0]))
                    b = self.resolve(new, follow=False)
                    if b is not None and fd is None:
                        raise HarnessError("a link to a file outside the traced folders: " + call.text[:120])
                    if b is not None:
                        self._rename_names(b[0], [(b[1], fd["ino"])], "link %s" % self.rel(b[0], b[1]))
                    return
            a, b = self.resolve(old, follow=follow), self.resolve(new, follow=False)
            if b is None:
                return
            if a is None:
                raise HarnessError("a link to a file outside the traced folders: " + call.text[:120])
            self._rename_names(b[0], [(b[1], a[2])],
                               "link %s -> %s" % (self.rel(b[0], b[1]), self.rel(a[0], a[1])))
        elif name in ("unlink", "unlinkat", "rmdir"):
            path = os.fsdecode(decode(args[0])) if name != "unlinkat" else \
                self._path_of(args[0], os.fsdecode(decode(args[1])))
            found = self.resolve(path, follow=False)
            if found is not None:
                self._rename_names(found[0], [(found[1], None)], "remove " + self.rel(found[0], found[1]))
        elif name in ("symlink", "symlinkat"):
            target = os.fsdecode(decode(args[0]))
            path = os.fsdecode(decode(args[1])) if name == "symlink" else \
                self._path_of(args[1], os.fsdecode(decode(args[2])))
            found = self.resolve(path, follow=False)
            if found is not None:
                ino = self._new(Inode("link", target=target))
                self._rename_names(found[0], [(found[1], ino)], "symlink " + self.rel(found[0], found[1]))
        elif name in ("mkdir", "mkdirat"):
            path = os.fsdecode(decode(args[0])) if name == "mkdir" else \
                self._path_of(args[0], os.fsdecode(decode(args[1])))
            found = self.resolve(path, follow=False)
            if found is not None:
                ino = self._new(Inode("dir"))
                self._rename_names(found[0], [(found[1], ino)], "mkdir " + self.rel(found[0], found[1]))
        else:
            raise HarnessError("a call the harness does not know: " + name)

    def _copy(self, call):
        """sendfile, copy_file_range, and a FICLONE ioctl: bytes from one file into another, in the kernel."""
        name, args, ret = call.name, call.args, call.ret
        if name == "ioctl":
            if "FICLONE" not in args[1] or (int(args[0]) not in self.fds and int(args[2]) not in self.fds):
                return
            source, target, length = self.fds.get(int(args[2])), self.fds.get(int(args[0])), None
            source_at = target_at = 0
        elif name == "sendfile":
            target, source, length = self.fds.get(int(args[0])), self.fds.get(int(args[1])), ret
            source_at, target_at = offset_of(args[2]), None
        else:
            source, target, length = self.fds.get(int(args[0])), self.fds.get(int(args[2])), ret
            source_at, target_at = offset_of(args[1]), offset_of(args[3])
        if target is None:
            if source is not None and source_at is None:
                source["pos"] += ret
            return
        if source is None:
            raise HarnessError("bytes copied into a data file from elsewhere: " + call.text[:120])
        data = self.inodes[source["ino"]].data.latest
        start = source["pos"] if source_at is None else source_at
        piece = data[start:] if length is None else data[start:start + length]
        if length is None:
            self.inodes[target["ino"]].data.truncate(0)
        at = target["pos"] if target_at is None else target_at
        self.inodes[target["ino"]].data.write(at, piece)
        if source_at is None:
            source["pos"] += len(piece)
        if target_at is None:
            target["pos"] = at + len(piece)

    def flush_names(self, folder):
        kept = []
        for change in self.pending:
            if change[0] == folder:
                for entry, ino in change[1]:
                    if ino is None:
                        self.durable[folder].pop(entry, None)
                    else:
                        self.durable[folder][entry] = ino
            else:
                kept.append(change)
        self.pending = kept

    def sync_all(self):
        for folder in list(self.entries):
            self.flush_names(folder)
        for inode in self.inodes.values():
            if inode.kind == "file":
                inode.data.fsync()

    # -- what a power cut leaves

    def space(self):
        """Every choice a power cut now makes: how many of the pending name changes survive, then each file's
        length and pages. ([(what, inode, options)], {inode: that file's dimensions})."""
        files = {}
        for ino, inode in self.inodes.items():
            if inode.kind == "file":
                dims = inode.data.dimensions()
                if dims:
                    files[ino] = dims
        flat = [("names", None, len(self.pending) + 1)]
        for ino, dims in files.items():
            flat.extend(("file", ino, len(d[-1])) for d in dims)
        return flat, files

    def names_after(self, kept):
        entries = {folder: dict(names) for folder, names in self.durable.items()}
        for folder, changes, _ in self.pending[:kept]:
            for entry, ino in changes:
                if ino is None:
                    entries[folder].pop(entry, None)
                else:
                    entries[folder][entry] = ino
        return entries

    def tree(self, choice=None, space=None):
        """The folders after a cut with these choices of space() (None: as they stand), as a sorted tuple of
        (path, kind, bytes or link target, inode group)."""
        picks = {}
        if choice is None:
            entries = self.entries
        else:
            entries = self.names_after(choice[0])
            for (_, ino, _), pick in zip(space[0][1:], choice[1:]):
                picks.setdefault(ino, []).append(pick)
        out, groups = [], {}

        def content(ino):
            data = self.inodes[ino].data
            return data.content(space[1][ino], picks[ino]) if ino in picks else data.latest

        def walk(folder, prefix):
            for entry in sorted(entries.get(folder, {})):
                ino = entries[folder][entry]
                inode = self.inodes[ino]
                path = prefix + entry
                if inode.kind == "dir":
                    out.append((path, "dir", b"", 0))
                    walk(ino, path + "/")
                elif inode.kind == "link":
                    out.append((path, "link", inode.target, 0))
                else:
                    out.append((path, "file", content(ino), groups.setdefault(ino, len(groups) + 1)))

        walk(self.root_ino, "")
        return tuple(out)

    def touches(self, call):
        """Whether a cut just before this call may leave something else than a cut just after the one before."""
        name, args = call.name, call.args
        if call.ret < 0 or name not in CHANGING:
            return False
        if name in ("sync", "syncfs"):
            return True
        if name in ("write", "pwrite64", "ftruncate", "fsync", "fdatasync"):
            return int(args[0]) in self.fds
        if name in ("sendfile", "ioctl"):
            return int(args[0]) in self.fds and (name == "sendfile" or "FICLONE" in args[1])
        if name == "copy_file_range":
            return int(args[2]) in self.fds
        if name in ("open", "openat", "creat") and not ("O_CREAT" in call.text or "O_TRUNC" in call.text):
            return False
        root = self.root + "/"
        for arg in args:
            if arg.startswith('"'):
                path = os.path.normpath(os.path.join(self.cwd, os.fsdecode(decode(arg))))
                if path.startswith(root) or path == self.root:
                    return True
        return False


def cut_choices(model, cap, rng):
    """The space of the folders a cut now may leave, and the choices of all of them, or of a sample; first the
    corners (names lost but bytes kept, everything kept, everything lost, names kept but bytes lost), then random
    ones, each file either all of a piece or torn page by page. And whether that is all of them."""
    space = model.space()
    counts = [d[2] for d in space[0]]
    top = [c - 1 for c in counts]
    corners = [tuple([0] + top[1:]), tuple(top), tuple(0 for _ in counts), tuple(top[:1] + [0] * (len(counts) - 1))]
    picks = []
    for corner in corners:
        if corner not in picks:
            picks.append(corner)
    total = 1
    for c in counts:
        total *= c
    if total <= cap:
        return space, picks + [c for c in itertools.product(*[range(c) for c in counts]) if c not in picks], True
    seen = set(picks)
    files = {}
    for i, d in enumerate(space[0][1:], start=1):
        files.setdefault(d[1], []).append(i)
    tries = 0
    while len(picks) < cap and tries < cap * 20:
        tries += 1
        choice = [rng.randrange(counts[0])] + [0] * (len(counts) - 1)
        for indexes in files.values():
            if rng.random() < 0.5:
                whole = rng.random()
                for i in indexes:
                    choice[i] = min(counts[i] - 1, int(whole * counts[i]))
            else:
                for i in indexes:
                    choice[i] = rng.randrange(counts[i])
        choice = tuple(choice)
        if choice not in seen:
            seen.add(choice)
            picks.append(choice)
    return space, picks, False


# ---------------------------------------------------------------------------------------------------------------
# Real folders


def key_of(tree, with_groups=True):
    h = hashlib.sha1()
    for path, kind, payload, group in tree:
        h.update(path.encode() + b"\0" + kind.encode() + b"\0")
        h.update(hashlib.sha1(payload if isinstance(payload, bytes) else payload.encode()).digest())
        if with_groups:
            h.update(str(group).encode())
    return h.hexdigest()


def read_tree(root):
    out, groups = [], {}

    def walk(folder, prefix):
        for entry in sorted(os.listdir(folder)):
            full = os.path.join(folder, entry)
            info = os.lstat(full)
            if os.path.islink(full):
                out.append((prefix + entry, "link", os.readlink(full), 0))
            elif os.path.isdir(full):
                out.append((prefix + entry, "dir", b"", 0))
                walk(full, prefix + entry + "/")
            else:
                with open(full, "rb") as f:
                    group = groups.setdefault((info.st_dev, info.st_ino), len(groups) + 1)
                    out.append((prefix + entry, "file", f.read(), group))

    walk(root, "")
    return tuple(out)


def write_tree(root, tree):
    os.makedirs(root, exist_ok=True)
    first = {}
    for path, kind, payload, group in tree:
        full = os.path.join(root, path)
        if kind == "dir":
            os.makedirs(full, exist_ok=True)
        elif kind == "link":
            os.symlink(payload, full)
        elif group in first:
            os.link(first[group], full)
        else:
            with open(full, "wb") as f:
                f.write(payload)
            first[group] = full


def describe(tree):
    parts, names = [], {}
    for path, kind, payload, group in tree:
        if kind == "dir":
            continue
        if kind == "link":
            parts.append("%s -> %s" % (path, payload))
        elif group in names:
            parts.append("%s (the same file as %s)" % (path, names[group]))
        else:
            names[group] = path
            parts.append("%s (%d bytes)" % (path, len(payload)))
    return ", ".join(parts) or "nothing"


def named(tree, old, new):
    """A recovered folder for a message: which of the two it is, or what it holds."""
    return "the new files" if same_files(tree, new) else "the old files" if same_files(tree, old) else describe(tree)


def same_files(a, b):
    return key_of(a, with_groups=False) == key_of(b, with_groups=False)


class Runner:
    def __init__(self, driver, scratch, strace_size):
        self.driver, self.scratch, self.strace_size = driver, scratch, strace_size
        self.serial = 0
        self.recoveries = 0

    def fresh(self, label):
        self.serial += 1
        path = os.path.join(self.scratch, "%s-%d" % (label, self.serial))
        os.makedirs(path)
        return path

    def strace(self, argv, trace):
        command = ["strace", "-f", "-xx", "-s", str(self.strace_size), "-e", "trace=" + TRACED, "-o", trace] + argv
        return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def layout(self, case, which):
        root = self.fresh("layout")
        subprocess.run([self.driver, "layout", case, which, root], check=True)
        tree = read_tree(root)
        shutil.rmtree(root)
        return tree

    def recover(self, trees, traced=False):
        """Writes each tree into a folder of its own and recovers it: [(ok, error, tree after)], and the trace."""
        results, calls = [], []
        for start in range(0, len(trees), BATCH):
            batch = self.fresh("recover")
            roots = []
            for i, tree in enumerate(trees[start:start + BATCH]):
                root = os.path.join(batch, str(i))
                write_tree(root, tree)
                os.makedirs(os.path.join(root, "data"), exist_ok=True)
                roots.append(root)
            # A recovery that crashes is the program's fault, not the harness's: that folder fails, the rest go on.
            outcomes, segments, first = [], {}, 0
            while first < len(roots):
                argv = [self.driver, "recover"] + [os.path.join(r, "data") for r in roots[first:]]
                if traced:
                    trace = os.path.join(batch, "trace")
                    done = self.strace(argv, trace)
                    for i, segment in split_recoveries(parse_trace(trace)).items():
                        segments[first + i] = segment
                else:
                    done = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                lines = done.stdout.decode(errors="replace").splitlines()[:len(roots) - first]
                outcomes += [(line == "ok", line[6:]) for line in lines]
                first += len(lines)
                if first < len(roots):
                    why = done.stderr.decode(errors="replace").strip().splitlines()[-1:] or [""]
                    outcomes.append((False, "the recovery stopped (exit status %d) %s" % (done.returncode, why[0])))
                    first += 1
            for i, root in enumerate(roots):
                results.append(outcomes[i] + (read_tree(root),))
                if traced:
                    calls.append((root, segments.get(i, [])))
            self.recoveries += len(roots)
            shutil.rmtree(batch)
        return results, calls


def split_recoveries(calls):
    segments, current = {}, None
    for call in calls:
        text = marker_of(call)
        if text is not None and text.startswith("recover "):
            current = segments.setdefault(int(text.split()[1]), [])
        elif current is not None:
            current.append(call)
    return segments


# ---------------------------------------------------------------------------------------------------------------
# One case


class Outcome:
    def __init__(self, case):
        self.case = case
        self.failures = []
        self.cuts = self.folders = self.olds = self.news = 0
        self.sampled = 0
        self.recoveries_cut = self.second_cuts = self.second_folders = 0
        self.third_recoveries = self.third_cuts = self.third_folders = 0


def walk_cuts(model, calls):
    """Replays the calls on the model, pausing before each one after which a cut may leave something new, and at
    the end: yields the index of the next call."""
    for i, call in enumerate(calls):
        if model.touches(call):
            yield i
        model.apply(call)
    yield len(calls)


def check_case(runner, case, args, rng):
    out = Outcome(case)
    old = runner.layout(case, "before")
    new = runner.layout(case, "after")

    root = runner.fresh("run")
    trace = os.path.join(root, "..", os.path.basename(root) + ".trace")
    run = runner.strace([runner.driver, "run", case, root], trace)
    calls = parse_trace(trace)
    os.remove(trace)
    ended = read_tree(root)
    if run.returncode not in (0, 1):
        raise HarnessError("the driver's run failed: " + run.stderr.decode(errors="replace")[-2000:])

    marks = {marker_of(c): i for i, c in enumerate(calls) if marker_of(c)}
    if "begin" not in marks or "done" not in marks:
        raise HarnessError("the driver's markers are missing")
    model = Model(root)
    for call in calls[:marks["begin"]]:
        model.apply(call)
    at_begin = model.tree()
    change = calls[marks["begin"] + 1:]
    reported_at = marks.get("reported", len(calls)) - marks["begin"] - 1

    if not same_files(ended, new):
        out.failures.append("a run without a power cut ends with %s, not %s" % (describe(ended), describe(new)))

    # The folder when the change begins, recovered, gives the old files.
    ok, error, tree = runner.recover([at_begin])[0][0]
    if not ok or not same_files(tree, old):
        out.failures.append("the folder as the change begins recovers to %s %s" % (describe(tree), error))

    if args.calls:
        print("%s: the calls a cut comes before" % case)
    # Every cut point of the change, and the folders it may leave: recovered a batch at a time, so that only a
    # batch of folders is ever held.
    # Its own series for the cuts of recoveries, so that the folders of the change do not depend on them.
    second_rng = random.Random(rng.random())
    seen = {}  # state key -> (what its recovery gave: "new", "old" or "other"; the key of that)
    taken = {}  # cut point -> recoveries cut there
    batch = []

    def flush():
        results, _ = runner.recover([b["tree"] for b in batch])
        second = []
        for b, (ok, error, tree) in zip(batch, results):
            out.folders += 1
            is_new, is_old = same_files(tree, new), same_files(tree, old)
            out.news += is_new
            out.olds += is_old and not is_new
            seen[b["key"]] = ("new" if is_new else "old" if is_old else "other", key_of(tree, with_groups=False))
            b["gives"] = named(tree, old, new)
            if not ok or not (is_new or (is_old and not b["reported"])):
                keep(args, case, out, b["tree"])
                out.failures.append("power cut %s; %s; left %s; recovered to %s%s" % (
                    b["where"], b["lost"], describe(b["tree"]), b["gives"], "" if ok else ": " + error))
            elif busy(b["tree"]) and (args.second < 0 or taken.get(b["point"], 0) < args.second):
                taken[b["point"]] = taken.get(b["point"], 0) + 1
                second.append(b)
        batch.clear()
        if second:
            cut_recoveries(runner, case, args, second_rng, out, second, seen, old, new)

    for point in walk_cuts(model, change):
        out.cuts += 1
        space, choices, complete = cut_choices(model, args.cap, rng)
        out.sampled += not complete
        reported = point > reported_at
        if args.calls and point < len(change):
            print("  %s%s" % (summary(change[point], model), " (reported done)" if reported else ""))
        where = "before %s" % summary(change[point], model) if point < len(change) else "at the end"
        where += " (change reported done)" if reported else ""
        keys = set()
        for choice in choices:
            tree = model.tree(choice, space)
            k = key_of(tree)
            lost = lost_names(model.pending, choice[0]) + lost_bytes(model, space, choice)
            if k in keys:
                continue
            keys.add(k)
            waiting = [b for b in batch if b["key"] == k]
            if waiting:
                if reported and not waiting[0]["reported"]:
                    waiting[0].update(reported=True, where=where, lost=lost)
                continue
            if k in seen:
                # Met before the change said done: now its recovery must give the new files.
                if reported and seen[k][0] != "new":
                    out.failures.append("power cut %s; %s; left %s; recovered to the %s files" % (
                        where, lost, describe(tree), seen[k][0]))
                continue
            batch.append({"key": k, "tree": tree, "reported": reported, "where": where, "lost": lost,
                          "point": point})
            if len(batch) == BATCH:
                flush()
    if batch:
        flush()
    if key_of(model.tree()) != key_of(ended):
        raise HarnessError("%s: the model ends with %s, the disk with %s" %
                           (case, describe(model.tree()), describe(ended)))
    return out


def busy(tree):
    """Whether recovery has something to do in this folder."""
    return any(p.endswith((DataStore.journal, DataStore.base, DataStore.new)) for p, _, _, _ in tree)


def cut_recoveries(runner, case, args, rng, out, firsts, seen, old, new, depth=2):
    """Traces the recovery of each of these folders, cuts it before each of its calls, and recovers each folder
    that may leave: the result must be what the uncut recovery gave. At depth 2 (a second power cut), up to
    --third of those folders per recovery that still have something to do are cut in the same way once more."""
    ends, traces = runner.recover([b["tree"] for b in firsts], traced=True)
    again, deeper, taken = [], [], {}  # taken: per folder, those its cut recovery left that may be cut again

    def flush():
        results, _ = runner.recover([a[3] for a in again])
        for (b, where, lost, state), (ok, error, tree) in zip(again, results):
            expect = b.get("expect") or seen[b["key"]][1]
            if depth == 2:
                out.second_folders += 1
            else:
                out.third_folders += 1
            if not ok or key_of(tree, with_groups=False) != expect:
                keep(args, case, out, state)
                out.failures.append(
                    "power cut %s; %s; left %s; its recovery, which alone gives %s, cut %s; %s; left %s; "
                    "recovered to %s%s" % (
                        b["where"], b["lost"], describe(b["tree"]), b["gives"], where, lost, describe(state),
                        named(tree, old, new), "" if ok else ": " + error))
            elif depth == 2 and busy(state) and key_of(state) != key_of(b["tree"]):
                # Only folders the cut recovery had already changed: the others are the second cut over again.
                taken.setdefault(id(b), []).append({
                    "tree": state, "expect": expect, "gives": b["gives"],
                    "where": "%s; its recovery cut %s" % (b["where"], where),
                    "lost": "%s; then %s" % (b["lost"], lost)})
        again.clear()

    for b, end, (folder_root, segment) in zip(firsts, ends, traces):
        if depth == 2:
            out.recoveries_cut += 1
        else:
            out.third_recoveries += 1
        model = Model.from_tree(folder_root, b["tree"])
        for point in walk_cuts(model, segment):
            if depth == 2:
                out.second_cuts += 1
            else:
                out.third_cuts += 1
            space, choices, complete = cut_choices(model, args.second_cap, rng)
            out.sampled += not complete
            where = "before %s" % summary(segment[point], model) if point < len(segment) else "at its end"
            keys = set()
            for choice in choices:
                tree = model.tree(choice, space)
                k = key_of(tree)
                if k not in keys:
                    keys.add(k)
                    again.append((b, where, lost_names(model.pending, choice[0]) + lost_bytes(model, space, choice),
                                  tree))
                    if len(again) == BATCH:
                        flush()
        if key_of(model.tree()) != key_of(end[2]):
            raise HarnessError("%s: the model of a recovery ends with %s, the disk with %s" %
                               (case, describe(model.tree()), describe(end[2])))
    if again:
        flush()
    for candidates in taken.values():
        deeper.extend(rng.sample(candidates, min(args.third, len(candidates))))
    if deeper:
        cut_recoveries(runner, case, args, rng, out, deeper, seen, old, new, depth=3)


def keep(args, case, out, tree):
    """A folder that recovered wrongly, written out for a closer look (--keep)."""
    if args.keep and len(out.failures) < args.show:
        write_tree(os.path.join(args.keep, "%s-%d" % (case, len(out.failures) + 1)), tree)


class DataStore:
    """The names the program gives its temporary files."""
    journal = "bolsara.journal"
    base = "lendor.Bx.base"
    new = "lendor.Bx.new"


def summary(call, model):
    """A call as a reader wants it: its name and the names of the data files it touches."""
    name, args = call.name, call.args
    try:
        if name in ("open", "openat", "rename", "link", "unlink", "symlink", "mkdir", "truncate", "renameat",
                    "renameat2", "linkat", "unlinkat"):
            paths = [os.fsdecode(decode(a)) for a in args if a.startswith('"')]
            root = model.root + "/"
            return "%s(%s)" % (name, ", ".join(p.replace(root, "") for p in paths))
        fd = model.fds.get(int(args[0]))
        what = fd["path"].replace(model.root + "/", "") if fd else args[0]
        if name in ("write", "pwrite64"):
            extra = ", %d bytes" % call.ret + (" at %s" % args[3] if name == "pwrite64" else "")
            if fd and not fd["append"] and name == "write":
                extra += " at %d" % fd["pos"]
            return "%s(%s%s)" % (name, what, extra)
        if name == "ftruncate":
            return "ftruncate(%s, %s)" % (what, args[1])
        return "%s(%s)" % (name, what)
    except (ValueError, IndexError, HarnessError):
        return name


def lost_names(pending, kept):
    lost = [text for _, _, text in pending[kept:]]
    return "names lost: " + "; ".join(lost) if lost else "no name lost"


def lost_bytes(model, space, choice):
    """The files that a cut with this choice leaves with other bytes or another length than the latest."""
    short, i = [], 1
    names = {ino: model.rel(folder, name) for folder, entries in model.entries.items()
             for name, ino in entries.items()}
    for ino, dims in space[1].items():
        picks = choice[i:i + len(dims)]
        i += len(dims)
        data = model.inodes[ino].data
        if data.content(dims, picks) != data.latest:
            short.append(names.get(ino, "a removed file"))
    return "; bytes or length not kept: " + ", ".join(short) if short else ""


def self_test():
    """The model on hand-made calls: what it must and must not let a cut leave. Raises HarnessError."""
    root = "/model"

    def text(value):
        return '"' + "".join("\\x%02x" % b for b in (value if isinstance(value, bytes) else value.encode())) + '"'

    def call(name, *args, ret=0):
        return Call(name, [str(a) for a in args], ret, name)

    def folders(model):
        space, choices, complete = cut_choices(model, 1 << 16, random.Random(1))
        if not complete:
            raise HarnessError("self-test: the cut was sampled")
        return {tuple((p, payload) for p, kind, payload, _ in model.tree(c, space) if kind == "file") for c in choices}

    def shown(files):
        return ", ".join("%s (%d bytes)" % (name, len(payload)) for name, payload in files) or "nothing"

    def expect(label, model, must, must_not=()):
        found = folders(model)
        for files in must:
            if files not in found:
                raise HarnessError("self-test: %s: no cut leaves %s" % (label, shown(files)))
        for files in must_not:
            if files in found:
                raise HarnessError("self-test: %s: a cut leaves %s" % (label, shown(files)))

    a, b = b"a" * 8192, b"b" * 8192
    model = Model(root)
    for c in [call("openat", "AT_FDCWD", text(root + "/f"), "O_RDWR|O_CREAT", "0666", ret=3),
              call("write", 3, text(a), 8192, ret=8192), call("fdatasync", 3)]:
        model.apply(c)
    expect("a new file, its folder not flushed", model, [(), (("f", a),)], [(("f", b""),)])
    model.apply(call("sync"))
    for c in [call("lseek", 3, 0, "SEEK_SET", ret=0), call("write", 3, text(b), 8192, ret=8192)]:
        model.apply(c)
    expect("a write over two pages", model,
           [(("f", a),), (("f", b),), (("f", b[:4096] + a[4096:]),), (("f", a[:4096] + b[4096:]),)])
    for c in [call("ftruncate", 3, 16), call("fdatasync", 3)]:
        model.apply(c)
    expect("a truncation flushed by fdatasync", model, [(("f", b[:16]),), (("f", b[:16] + bytes(8176)),)])
    model.apply(call("fsync", 3))
    expect("a truncation flushed by fsync", model, [(("f", b[:16]),)], [(("f", b[:16] + bytes(8176)),)])
    for c in [call("link", text(root + "/f"), text(root + "/g")),
              call("rename", text(root + "/f"), text(root + "/h"))]:
        model.apply(c)
    expect("a link and a rename, the folder not flushed", model,
           [(("f", b[:16]),), (("f", b[:16]), ("g", b[:16])), (("g", b[:16]), ("h", b[:16]))],
           [(("g", b[:16]),), (("h", b[:16]),), (("f", b[:16]), ("h", b[:16]))])
    model.apply(call("openat", "AT_FDCWD", text(root), "O_RDONLY|O_DIRECTORY", ret=4))
    model.apply(call("fsync", 4))
    expect("the folder flushed", model, [(("g", b[:16]), ("h", b[:16]))], [(("f", b[:16]),)])
    shortened = Model(root)
    for c in [call("openat", "AT_FDCWD", text(root + "/t"), "O_RDWR|O_CREAT", "0666", ret=3),
              call("write", 3, text(a), 8192, ret=8192), call("sync"), call("ftruncate", 3, 100)]:
        shortened.apply(c)
    expect("a truncation not flushed", shortened, [(("t", a),), (("t", a[:100]),)],
           [(("t", a[:4096] + bytes(4096)),)])
    # As QSaveFile writes a new file, and QFile::copy copies one.
    for c in [call("openat", "AT_FDCWD", text(root), "O_RDWR|O_CLOEXEC|O_TMPFILE", "0666", ret=5),
              call("write", 5, text("hello"), 5, ret=5), call("fdatasync", 5),
              call("linkat", "AT_FDCWD", text("/proc/self/fd/5"), "AT_FDCWD", text(root + "/s"), "AT_SYMLINK_FOLLOW"),
              call("lseek", 5, 0, "SEEK_SET", ret=0),
              call("openat", "AT_FDCWD", text(root + "/c"), "O_RDWR|O_CREAT", "0666", ret=6),
              call("sendfile", 6, 5, "NULL", 1 << 30, ret=5)]:
        model.apply(c)
    g, h = ("g", b[:16]), ("h", b[:16])
    expect("a file named by linkat, and a copy", model,
           [(g, h), (g, h, ("s", b"hello")), (("c", b""), g, h, ("s", b"hello")), (("c", b"hello"), g, h,
                                                                                    ("s", b"hello"))],
           [(g, h, ("s", b""))])


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--driver", required=True, help="the crashstate_driver executable")
    parser.add_argument("--case", action="append", help="only this case (repeatable); all by default")
    parser.add_argument("--cap", type=int, default=24, help="folders per cut point before sampling")
    parser.add_argument("--second", type=int, default=1,
                        help="recoveries cut per cut point of a change (-1: every one that has something to do)")
    parser.add_argument("--second-cap", type=int, default=6, help="folders per cut point of a recovery")
    parser.add_argument("--third", type=int, default=1,
                        help="folders left by a cut recovery, per recovery, whose own recovery is cut again")
    parser.add_argument("--seed", type=int, default=20261213)
    parser.add_argument("--scratch", help="where the folders are written (default: /dev/shm when there is one)")
    parser.add_argument("--show", type=int, default=4, help="failures shown per case")
    parser.add_argument("--keep", help="write the folders of the failures shown into this folder")
    parser.add_argument("--calls", action="store_true", help="list the calls of each change a cut comes before")
    args = parser.parse_args()

    if shutil.which("strace") is None:
        print("strace is not installed (scripts/install-deps.sh installs it)")
        return 2
    driver = os.path.abspath(args.driver)
    listed = subprocess.run([driver, "list"], stdout=subprocess.PIPE, check=True).stdout.decode().splitlines()
    cases = [line.split("\t") for line in listed]
    if args.case:
        unknown = set(args.case) - {c[0] for c in cases}
        if unknown:
            print("no such case: " + ", ".join(sorted(unknown)))
            return 2
        cases = [c for c in cases if c[0] in args.case]
    base = args.scratch
    if base is None and os.access("/dev/shm", os.W_OK):
        room = os.statvfs("/dev/shm")
        # The folders of a batch take up to 100 MB; a container's /dev/shm may be far smaller.
        if room.f_bavail * room.f_frsize > 1 << 30:
            base = "/dev/shm"
    scratch = tempfile.mkdtemp(prefix="crashstates-", dir=base)
    # Stopped from outside (a timeout, ^C), still removes its folders.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(3))
    failed = 0
    totals = [0] * 8
    started = time.monotonic()
    try:
        self_test()
        runner = Runner(driver, scratch, 8 << 20)
        for case, name in cases:
            rng = random.Random("%d %s" % (args.seed, case))
            began = time.monotonic()
            out = check_case(runner, case, args, rng)
            print("%-17s %3d cut points, %5d folders (%d recovered old, %d new); %3d recoveries cut at %4d points, "
                  "%5d folders; %3d cut again at %4d points, %5d folders; %d cut points sampled; %.0f s" % (
                      case, out.cuts, out.folders, out.olds, out.news, out.recoveries_cut, out.second_cuts,
                      out.second_folders, out.third_recoveries, out.third_cuts, out.third_folders, out.sampled,
                      time.monotonic() - began))
            totals = [t + v for t, v in zip(totals, (out.cuts, out.folders, out.recoveries_cut, out.second_cuts,
                                                       out.second_folders, out.third_recoveries, out.third_cuts,
                                                       out.third_folders))]
            if out.failures:
                failed += 1
                print("  FAILED %s (%s): %d folders recovered wrongly" % (case, name, len(out.failures)))
                for text in out.failures[:args.show]:
                    print("  - " + text)
            sys.stdout.flush()
        print("%d cases, %d cut points, %d folders recovered, %d recoveries cut at %d points, %d folders "
              "recovered again; %d of those recoveries cut a third time at %d points, %d folders recovered; seed %d, "
              "at most %d folders a cut point (%d in a recovery); %d failed; %.0f s" % (
                  len(cases), *totals, args.seed, args.cap, args.second_cap, failed, time.monotonic() - started))
    except HarnessError as error:
        print("harness: %s" % error)
        return 2
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
