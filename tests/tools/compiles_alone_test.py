#!/usr/bin/env python3
"""tools/compiles_alone.py over a scratch repository: which files a run that parses only some takes
first on a fresh clone, and whether a pass holds for a clone that lies elsewhere."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

TOOL = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "tools",
                    "compiles_alone.py")
FILES = 12
GIT_ENV = {"GIT_AUTHOR_NAME": "t", "GIT_AUTHOR_EMAIL": "t@t", "GIT_COMMITTER_NAME": "t",
           "GIT_COMMITTER_EMAIL": "t@t", "GIT_CONFIG_NOSYSTEM": "1", "HOME": "/nonexistent"}


def git(repo, *args):
    subprocess.run(["git", "-C", repo, *args], check=True, stdout=subprocess.DEVNULL,
                   env={**os.environ, **GIT_ENV})


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def source(i):
    # __FILE__ puts the checkout's folder into the preprocessed text. An even source opens with its
    # header, which is then checked through it; an odd one's header is checked on its own.
    where = f"const char* where_{i} = __FILE__;\n"
    include = f'#include "h{i:02}.hpp"\n'
    first = include + where if i % 2 == 0 else where + include
    return first + f"int use_{i}() {{ return f{i}(); }}\n"


def make_origin(top):
    repo = os.path.join(top, "origin")
    for i in range(FILES):
        write(os.path.join(repo, "lib", f"h{i:02}.hpp"), f"#pragma once\ninline int f{i}() {{ return {i}; }}\n")
        write(os.path.join(repo, "lib", f"s{i:02}.cpp"), source(i))
    write(os.path.join(repo, ".gitignore"), "build/\n")
    os.makedirs(os.path.join(repo, "tools"))
    shutil.copy(TOOL, os.path.join(repo, "tools", "compiles_alone.py"))
    git(repo, "init", "-q")
    git(repo, "add", ".")
    git(repo, "commit", "-q", "-m", "first")
    return repo


def clone(origin, where):
    subprocess.run(["git", "clone", "-q", origin, where], check=True, env={**os.environ, **GIT_ENV})
    # One unity batch of every source, as the build's compile database gives it.
    build = os.path.join(where, "build")
    unity = os.path.join(build, "Unity", "unity_0_cxx.cxx")
    write(unity, "".join(f'#include "{where}/lib/s{i:02}.cpp"\n' for i in range(FILES)))
    command = f"c++ -std=c++20 -I{where}/lib -o unity.o -c {unity}"
    write(os.path.join(build, "compile_commands.json"),
          json.dumps([{"directory": build, "command": command, "file": unity}]))
    return where


def run(repo, cache, *args):
    env = {**os.environ, "CORVANE_ALONE_CACHE": cache}
    return subprocess.run([sys.executable, os.path.join(repo, "tools", "compiles_alone.py"),
                           os.path.join(repo, "build"), "--jobs", "2", *args],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env)


class CompilesAloneTest(unittest.TestCase):
    def setUp(self):
        self.top = tempfile.mkdtemp()
        self.cache = os.path.join(self.top, "cache")
        self.origin = make_origin(self.top)

    def tearDown(self):
        shutil.rmtree(self.top)

    def break_file(self, repo, name):
        write(os.path.join(repo, "lib", name), "#pragma once\nstd::string broken();\n")

    def test_a_run_of_one_parse_takes_what_changed_last(self):
        # A commit breaks one file, and a later one changes another harmlessly; the checkout then
        # writes the broken file first, so by file times it would be the oldest of all.
        self.break_file(self.origin, "h07.hpp")
        git(self.origin, "commit", "-q", "-am", "breaks h07")
        write(os.path.join(self.origin, "lib", "s03.cpp"), source(3) + "// harmless\n")
        git(self.origin, "commit", "-q", "-am", "touches s03")
        # The order: s03.cpp (the newest commit), h07.hpp, then s07.cpp, which includes it.
        cases = [
            ("the file of the commit before the newest", 2, "h07.hpp"),
            ("a file that includes it, before the files nothing changed", 3, "s07.cpp"),
        ]
        for what, most, named in cases:
            with self.subTest(what):
                repo = clone(self.origin, os.path.join(self.top, f"clone{most}"))
                os.utime(os.path.join(repo, "lib", "h07.hpp"), (1, 1))
                r = run(repo, os.path.join(self.top, f"cache{most}"), "--most", str(most))
                self.assertEqual(r.returncode, 1, r.stdout)
                self.assertIn(f"lib/{named} does not compile on its own", r.stdout)

    def test_a_local_edit_comes_before_every_commit(self):
        repo = clone(self.origin, os.path.join(self.top, "clone"))
        self.break_file(repo, "s05.cpp")
        os.utime(os.path.join(repo, "lib", "s05.cpp"), (1, 1))
        r = run(repo, self.cache, "--most", "1")
        self.assertEqual(r.returncode, 1, r.stdout)
        self.assertIn("lib/s05.cpp does not compile on its own", r.stdout)

    def test_a_header_a_source_opens_with_is_checked_through_it(self):
        repo = clone(self.origin, os.path.join(self.top, "clone"))
        self.break_file(repo, "h04.hpp")
        r = run(repo, self.cache)
        self.assertEqual(r.returncode, 1, r.stdout)
        self.assertIn("lib/s04.cpp does not compile on its own", r.stdout)
        self.assertIn("h04.hpp:2", r.stdout)  # the compiler's error names the header's line
        self.assertNotIn("lib/h04.hpp does not compile on its own", r.stdout)

    def test_passes_hold_for_a_clone_elsewhere(self):
        first = clone(self.origin, os.path.join(self.top, "a"))
        r = run(first, self.cache)
        self.assertEqual(r.returncode, 0, r.stdout)
        checked = FILES - 1 + FILES // 2  # every source but the batch's first, the odd ones' headers
        self.assertIn(f"{checked} files, 0 passed before, {checked} parsed", r.stdout)
        second = clone(self.origin, os.path.join(self.top, "elsewhere", "b"))
        r = run(second, self.cache)
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertIn(f"{checked} files, {checked} passed before, 0 parsed", r.stdout)


if __name__ == "__main__":
    unittest.main()
