#!/usr/bin/env python3
"""Checks that every source and header compiles on its own, as the file-by-file build compiles it.

A unity build compiles the sources of a batch as one translation unit, so a file that leans on what
an earlier file of its batch included (or declared) still builds there, and breaks only in the
file-by-file build (-DCORVANE_UNITY=OFF). This parses (-fsyntax-only) every source the build does
not already compile on its own, each file of a unity batch but its first, with the batch's own
command, and every header below the folders of the sources, as a file that includes only it, with
the command of the source nearest to it, unless a source includes it before anything else:
compiling that source on its own compiles the header on its own (most sources open with their
own header: that leaves two files of three to parse). Files are found from the build's compile
database (CMAKE_EXPORT_COMPILE_COMMANDS) and the source folders, so a new file is checked without a list.

Parsing them all costs more CPU than the whole test build (about 18 minutes of it for the sources,
against 16 for the build, and a minute or so for the few dozen headers no source opens with),
preprocessing a file a twentieth of its parse.
So a file passes once per content: what it compiles to on its own is fixed by its preprocessed text
and the compiler and flags, and a file whose text hashes to one that passed before is not parsed
again. The checkout's own folder is taken out of that text (a file's name reaches it through
__FILE__), so a pass holds for every clone of the same commit wherever it lies. The passes are kept
beside ccache's files ($CORVANE_ALONE_CACHE, else $XDG_CACHE_HOME/corvane/compiles_alone or
~/.cache/corvane/compiles_alone). With --most N a run parses at most N files that have not passed,
the most recently changed first: a file edited in the working tree, or including such a file, before
all others, then by the newest of the last CHANGE_HISTORY commits that changed it or a project file
it includes. File times play no part: a checkout writes its files in an order of its own. A change to
a header that every file includes is then checked over several runs instead of doubling one.
The order comes from the project's own #include "..." lines, read as text: preprocessing every file
to learn what it includes cost a run on a fresh clone more than all its parses. So files are
preprocessed (and their passes looked up) in that order, only until N have not passed.

Usage: compiles_alone.py BUILD_DIR [--jobs N] [--most N] [--all] [--slowest N] [--no-cache]
  --jobs N     compiler runs at once (default: the processors this process may use)
  --most N     parses at most N files that have not passed before (default 0: all of them)
  --all        also the sources the build compiles on its own (the first of each batch, sources
               kept out of the batches, every source of a file-by-file build)
  --slowest N  lists the N slowest parses
  --no-cache   parses every file (and records nothing)
Exits 1, naming each file that does not compile on its own with the compiler's first lines.
"""
import argparse
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

UNITY_SOURCE = re.compile(r"/Unity/unity_[0-9]+_cxx\.cxx$")
UNITY_MEMBER = re.compile(r'^#include "(.*)"$', re.M)
ERROR_LINES = 40  # of a failing file's compiler output: its first errors name the missing piece
CHANGE_HISTORY = 500  # commits looked through for when each file changed
KEEP_DAYS = 30  # a pass no run has used for this long is for a text long gone: it is removed


def syntax_only(command, source):
    """The compile command `command` turned into a syntax-only run over `source`."""
    args = shlex.split(command)
    out = [args[0], "-fsyntax-only"]
    skip = False
    for a in args[1:-1]:  # the last: the file the command compiles
        if skip:
            skip = False
        elif a in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
        elif a not in ("-c", "-MD", "-MMD"):
            out.append(a)
    out.append(source)
    return out


def cache_dir():
    """Where the passes are kept."""
    if os.environ.get("CORVANE_ALONE_CACHE"):
        return os.environ["CORVANE_ALONE_CACHE"]
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "corvane", "compiles_alone")


def pass_key(args, directory, text, compiler_id, root):
    """The hash of what `args` compiles: the compiler, the flags that act after preprocessing and the
    preprocessed text without line markers, with the checkout's folder `root` taken out of it (so not
    where the files lie); None when the file does not preprocess (the parse will say why)."""
    pre = [a for a in args if a != "-fsyntax-only"] + ["-E", "-P", "-o", "-"]
    r = subprocess.run(pre, cwd=directory, input=(text or "").encode(), stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL)
    if r.returncode != 0:
        return None
    h = hashlib.sha256(compiler_id)
    # Include paths and macros act in the preprocessor only: the text already holds what they did.
    h.update("\0".join(a for a in args[1:-1] if not a.startswith(("-I", "-D", "-isystem"))).encode())
    h.update(b"\0")
    h.update(r.stdout.replace(root.encode(), b"<root>"))
    return h.hexdigest()


QUOTED_INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"]+)"', re.M)


def project_folders(root, directory, args):
    """The -I folders of the argument list `args` (run in `directory`) that lie inside the checkout."""
    inside = root + os.sep
    folders = []
    for i, a in enumerate(args):
        d = a[2:] if a.startswith("-I") and len(a) > 2 else args[i + 1] if a == "-I" and i + 1 < len(args) else None
        if d:
            d = os.path.normpath(os.path.join(directory, d))
            if d == root or d.startswith(inside):
                folders.append(d)
    return tuple(folders)


def resolve_quoted(name, here, folders):
    """The file that #include "name" in a file of the folder `here` opens: beside it, else in the
    first of `folders` that holds it; None when none does."""
    for folder in (here,) + folders:
        cand = os.path.normpath(os.path.join(folder, name))
        if os.path.isfile(cand):
            return cand
    return None


OPENING_DIRECTIVE = re.compile(r'\A(?:\s|//[^\n]*|/\*.*?\*/)*#[ \t]*include[ \t]*"([^"]+)"', re.S)


def opening_header(root, source, directory, args):
    """The project header that `source` includes before anything else (comments aside), or None.
    Wherever the source is compiled alone, that header is too: nothing comes before it."""
    try:
        with open(source, errors="replace") as f:
            m = OPENING_DIRECTIVE.match(f.read(65536))
    except OSError:
        return None
    path = m and resolve_quoted(m.group(1), os.path.dirname(source), project_folders(root, directory, args))
    return path if path and path.startswith(root + os.sep) else None


def include_reader(root):
    """A function giving the project files that a file includes, itself and transitively, read from
    its #include "..." lines (found beside the including file, else in the -I folders inside the
    checkout): what orders the files, so it may miss an include that only a macro names."""
    inside = root + os.sep
    direct = {}

    def named(text, here, folders):
        found = (resolve_quoted(name, here, folders) for name in QUOTED_INCLUDE.findall(text))
        return [path for path in found if path and path.startswith(inside)]

    def of_file(path, folders):
        if (path, folders) not in direct:
            try:
                with open(path, errors="replace") as f:
                    text = f.read()
            except OSError:
                text = ""
            direct[path, folders] = named(text, os.path.dirname(path), folders)
        return direct[path, folders]

    def includes(source, directory, args, text):
        folders = project_folders(root, directory, args)
        todo = named(text, directory, folders) if text is not None else of_file(source, folders)
        seen = set()
        while todo:
            path = todo.pop()
            if path not in seen:
                seen.add(path)
                todo.extend(of_file(path, folders))
        return seen

    return includes


def prune(cache):
    """Removes the passes that no run has used for KEEP_DAYS."""
    old = time.time() - KEEP_DAYS * 86400
    for sub in os.scandir(cache):
        if not sub.is_dir(follow_symlinks=False):
            continue
        for mark in os.scandir(sub.path):
            try:
                if mark.stat(follow_symlinks=False).st_mtime < old:
                    os.unlink(mark.path)
            except OSError:
                pass


def headers(root, sources):
    """(header, directory, argument list, text) for each header below the folders that hold the
    build's sources: a one-line file that includes it, compiled with the command of the source
    nearest to it (the same folder, else the nearest above), so with its target's include paths.
    A header that a source includes first is left out: every source is compiled on its own, by the
    build or by this check, and that compiles the header on its own as well."""
    tops = {os.path.relpath(src, root).split(os.sep)[0] for src, _, _ in sources}
    opened = {opening_header(root, src, directory, shlex.split(command)) for src, directory, command in sources}
    out = []
    for top in sorted(t for t in tops if not t.startswith("..")):
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs[:] = sorted(d for d in dirs if not d.startswith((".", "build")))
            for name in sorted(files):
                if not name.endswith((".hpp", ".h")):
                    continue
                header = os.path.join(folder, name)
                if header in opened:
                    continue
                near = max(sources, key=lambda s: len(os.path.commonpath([s[0], header])))
                out.append((header, near[1], syntax_only(near[2], "-")[:-1] + ["-x", "c++", "-"],
                            f'#include "{header}"\n'))
    return out


def recency(root):
    """A function giving how recently a project file changed, larger for more recent: edits in the
    working tree (untracked files included) above everything, then the position of the newest of the
    last CHANGE_HISTORY commits that touched it; 0 for a file none of them touched."""
    rank = {}
    r = subprocess.run(["git", "-C", root, "log", f"-{CHANGE_HISTORY}", "--format=%x00", "--name-only"],
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    commits = r.stdout.split("\0")[1:] if r.returncode == 0 else []
    for age, names in enumerate(commits):
        for line in names.splitlines():
            if line:
                rank.setdefault(os.path.join(root, line), len(commits) - age)
    r = subprocess.run(["git", "-C", root, "status", "--porcelain", "-z", "--untracked-files=all"],
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    entries = r.stdout.split("\0") if r.returncode == 0 else []
    edited = len(commits) + 1
    i = 0
    while i < len(entries):
        entry = entries[i]
        if len(entry) > 3:
            rank[os.path.join(root, entry[3:])] = edited
            if entry[0] in "RC":
                i += 1  # a rename's or copy's old name follows
        i += 1
    return lambda path: rank.get(path, 0)


def plan(build, everything):
    """(file, directory, argument list, text or None) for each file to check: the sources in the
    database's order, then the headers."""
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    todo, seen, sources = [], set(), []
    for e in entries:
        command = e.get("command") or shlex.join(e["arguments"])
        source = e["file"]
        if not command.endswith(source):
            sys.exit(f"compiles_alone: the command of {source} does not end with it")
        if UNITY_SOURCE.search(source):
            with open(source) as f:
                members = UNITY_MEMBER.findall(f.read())
            # The batch's first file is compiled with nothing before it: the build checks it.
            sources += [(m, e["directory"], command) for m in members]
            for m in members if everything else members[1:]:
                if m not in seen:
                    seen.add(m)
                    todo.append((m, e["directory"], syntax_only(command, m), None))
        else:
            sources.append((source, e["directory"], command))
            if everything and source not in seen:
                seen.add(source)
                todo.append((source, e["directory"], syntax_only(command, source), None))
    return todo + headers(root, sources)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("build")
    ap.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)))
    ap.add_argument("--all", action="store_true")
    ap.add_argument("--slowest", type=int, default=0)
    ap.add_argument("--no-cache", action="store_true")
    ap.add_argument("--most", type=int, default=0)
    opt = ap.parse_args()
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    todo = plan(opt.build, opt.all)
    cache = None if opt.no_cache else cache_dir()
    try:
        if cache:
            os.makedirs(cache, exist_ok=True)
    except OSError:
        cache = None  # nowhere to keep passes: every file is parsed
    ids = {}  # compiler -> its --version text
    for _, _, args, _ in todo:
        if args[0] not in ids:
            ids[args[0]] = subprocess.run([args[0], "--version"], stdout=subprocess.PIPE).stdout

    # How recently each file or what it includes changed (local edits and history, never file
    # times): (newest change among it and its includes, its own).
    changed = recency(root)
    includes = include_reader(root)

    def when(item):
        source, directory, args, text = item
        own = changed(source)
        return max([own] + [changed(d) for d in includes(source, directory, args, text)]), own

    def mark_of(item):
        source, directory, args, text = item
        key = pass_key(args, directory, text, ids[args[0]], root)
        return os.path.join(cache, key[:2], key[2:]) if key else None

    def parse(item, mark):
        source, directory, args, text = item
        t0 = time.monotonic()
        r = subprocess.run(args, cwd=directory, input=text or "", stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           text=True)
        if r.returncode == 0 and mark:
            try:
                os.makedirs(os.path.dirname(mark), exist_ok=True)
                open(mark, "w").close()
            except OSError:
                pass
        return source, r.returncode, r.stdout, time.monotonic() - t0

    t0 = time.monotonic()
    failed, times, now = [], [], []
    passed = looked = 0
    with ThreadPoolExecutor(max(1, opt.jobs)) as pool:
        if not cache and opt.most <= 0:
            now = [(item, None) for item in todo]  # every file is parsed, in any order
            looked = len(todo)
        else:
            # The files most recently changed first: the likeliest to be wrong, and where a run that
            # parses only some (--most) looks first. Their passes are looked up in that order, a few
            # at a time, until as many as the run may parse have not passed.
            order = sorted(todo, key=lambda item: tuple(-w for w in when(item)))
            step = max(1, opt.jobs) * 4
            while looked < len(order) and (opt.most <= 0 or len(now) < opt.most):
                batch = order[looked : looked + step]
                looked += len(batch)
                for item, mark in zip(batch, pool.map(mark_of, batch) if cache else [None] * len(batch)):
                    if mark and os.path.exists(mark):
                        passed += 1
                        try:
                            os.utime(mark)  # still in use: kept from the pruning
                        except OSError:
                            pass
                    else:
                        now.append((item, mark))
            if opt.most > 0 and len(now) > opt.most:
                looked -= len(now) - opt.most  # those past the run's share are looked at again next time
                now = now[: opt.most]
        for source, rc, output, secs in pool.map(lambda w: parse(w[0], w[1]), now):
            times.append((secs, source))
            if rc != 0:
                name = os.path.relpath(source, root)
                failed.append(name)
                lines = output.splitlines()
                print(f"compiles_alone: {name} does not compile on its own:", file=sys.stderr)
                print("\n".join(lines[:ERROR_LINES]), file=sys.stderr)
                if len(lines) > ERROR_LINES:
                    print(f"... ({len(lines) - ERROR_LINES} more lines)", file=sys.stderr)
    wall = time.monotonic() - t0
    if cache:
        prune(cache)
    print(f"compiles_alone: {len(todo)} files, {passed} passed before, {len(now)} parsed with "
          f"{opt.jobs} jobs in {wall:.1f} s ({sum(s for s, _ in times):.1f} s of compiler runs)")
    if looked < len(todo):
        print(f"compiles_alone: {len(todo) - looked} files not looked at wait for a later run (--most {opt.most}): "
              "each run parses the next, the most recently changed first")
    for secs, source in sorted(times, reverse=True)[: opt.slowest]:
        print(f"{secs:7.2f} s  {os.path.relpath(source, root)}")
    if failed:
        print("compiles_alone: these files do not compile on their own (include what they use): " + ", ".join(failed),
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
