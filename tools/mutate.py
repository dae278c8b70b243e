#!/usr/bin/env python3
"""Mutation runs: does the test suite notice when the code is wrong?

Each mutant replaces one literal text on one source line. The mutants are
applied one at a time to a scratch worktree of the committed HEAD (under
build-mutate/ unless --scratch says otherwise), which is built once with
Ninja and then rebuilt incrementally; the suite runs with a time limit per
test. A mutant is

  killed       some test failed (or timed out): the failing tests are listed
  survived     every test passed: a test is missing, or the mutant is equivalent
  not built    the mutated code does not compile
  not applied  the pattern is on no line of the file, or on more than one

The scratch worktree is removed at the end. See the README's development
section for the list format and examples.
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field

SEPARATOR = " @@ "


@dataclass
class Mutant:
    path: str
    pattern: str
    replacement: str
    origin: str  # where it was read, for messages
    line: int = 0  # 1-based line it applied to
    result: str = ""
    failures: list = field(default_factory=list)
    seconds: float = 0.0


def parse_list(list_path):
    """Mutants of a list file: `path @@ pattern @@ replacement` per line;
    blank lines and lines starting with # are skipped."""
    mutants = []
    with open(list_path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            parts = line.split(SEPARATOR)
            if len(parts) != 3 or not parts[0].strip() or not parts[1]:
                sys.exit(f"{list_path}:{number}: expected 'path{SEPARATOR}pattern{SEPARATOR}replacement'")
            mutants.append(Mutant(parts[0].strip(), parts[1], parts[2], f"{list_path}:{number}"))
    return mutants


def run(command, cwd, timeout=None, quiet=True):
    """Runs a command; its exit status and combined output."""
    try:
        done = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              text=True, errors="replace", timeout=timeout)
        return done.returncode, done.stdout
    except subprocess.TimeoutExpired as expired:
        output = expired.stdout or ""
        if isinstance(output, bytes):
            output = output.decode(errors="replace")
        return None, output


def failed_tests(ctest_output):
    """The tests ctest lists under 'The following tests FAILED:' (a
    parameterised test's name is followed by '# GetParam() = ...'); when it
    lists none, its last line says what went wrong."""
    names = []
    listing = False
    for line in ctest_output.splitlines():
        if line.startswith("The following tests FAILED:"):
            listing = True
            continue
        if not listing:
            continue
        match = re.match(r"\s*\d+\s+-\s+(\S+).*\(([^()]*)\)\s*$", line)
        if not match:
            break
        names.append(match.group(1) if match.group(2) == "Failed" else
                     f"{match.group(1)} ({match.group(2)})")
    if not names:
        lines = [line for line in ctest_output.splitlines() if line.strip()]
        names = ["ctest: " + (lines[-1].strip() if lines else "no output")]
    return names


class Scratch:
    """A detached worktree of HEAD with its own release build."""

    def __init__(self, repo, parent, jobs, keep):
        self.repo = repo
        self.jobs = jobs
        self.keep = keep
        os.makedirs(parent, exist_ok=True)
        self.tree = tempfile.mkdtemp(prefix="tree-", dir=parent)
        os.rmdir(self.tree)
        status, output = run(["git", "worktree", "add", "--detach", self.tree, "HEAD"], repo)
        if status != 0:
            sys.exit("git worktree add failed:\n" + output)
        self.build = os.path.join(self.tree, "build-mutate")

    def remove(self):
        if self.keep:
            print(f"kept {self.tree}")
            return
        run(["git", "worktree", "remove", "--force", self.tree], self.repo)
        shutil.rmtree(self.tree, ignore_errors=True)
        run(["git", "worktree", "prune"], self.repo)

    def configure(self):
        status, output = run(["cmake", "-S", self.tree, "-B", self.build, "-G", "Ninja",
                              "-DCMAKE_BUILD_TYPE=Release"], self.tree)
        if status != 0:
            sys.exit("cmake failed:\n" + output)

    def compile(self):
        status, output = run(["cmake", "--build", self.build, "-j", str(self.jobs)], self.tree)
        return status == 0, output

    def test(self, timeout, labels):
        command = ["ctest", "--test-dir", self.build, "-j", str(self.jobs), "--timeout",
                   str(timeout), "--output-on-failure"]
        if labels:
            command += ["-L", labels]
        status, output = run(command, self.tree)
        return status == 0, [] if status == 0 else failed_tests(output), output

    def source(self, path):
        return os.path.join(self.tree, path)

    def restore(self, path):
        run(["git", "checkout", "--", path], self.tree)


def apply(scratch, mutant):
    """Rewrites the mutant's line; False when the pattern is not on exactly one line."""
    path = scratch.source(mutant.path)
    if not os.path.isfile(path):
        mutant.result = "not applied"
        mutant.failures = ["no such file"]
        return False
    with open(path, encoding="utf-8") as f:
        lines = f.readlines()
    hits = [i for i, text in enumerate(lines) if mutant.pattern in text]
    if len(hits) != 1:
        mutant.result = "not applied"
        mutant.failures = ["pattern not found" if not hits else f"pattern on {len(hits)} lines"]
        return False
    i = hits[0]
    if lines[i].count(mutant.pattern) != 1:
        mutant.result = "not applied"
        mutant.failures = ["pattern twice on its line"]
        return False
    lines[i] = lines[i].replace(mutant.pattern, mutant.replacement)
    mutant.line = i + 1
    with open(path, "w", encoding="utf-8") as f:
        f.writelines(lines)
    return True


def cell(text):
    return text.replace("|", "\\|")


def print_table(mutants, out):
    out.write("| # | where | mutation | result | failing tests |\n|---|---|---|---|---|\n")
    for n, m in enumerate(mutants, 1):
        where = f"{m.path}:{m.line}" if m.line else m.path
        mutation = f"`{m.pattern.strip()}` → `{m.replacement.strip()}`"
        failures = ", ".join(m.failures[:4]) + (f" (+{len(m.failures) - 4})" if len(m.failures) > 4 else "")
        out.write(f"| {n} | {cell(where)} | {cell(mutation)} | {m.result} | {cell(failures)} |\n")
    counts = {}
    for m in mutants:
        counts[m.result] = counts.get(m.result, 0) + 1
    out.write("\n" + ", ".join(f"{k}: {v}" for k, v in sorted(counts.items())) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("file", nargs="?", help="source file of a single mutant, from the root")
    parser.add_argument("pattern", nargs="?", help="literal text on one line of the file")
    parser.add_argument("replacement", nargs="?", help="what replaces it")
    parser.add_argument("--list", help=f"mutants, one a line: path{SEPARATOR}pattern{SEPARATOR}replacement")
    parser.add_argument("--jobs", type=int, default=4, help="build and ctest jobs (default 4)")
    parser.add_argument("--timeout", type=int, default=300, help="seconds per test (default 300)")
    parser.add_argument("--label", default="",
                        help="run only the tests whose ctest label matches this regular expression "
                             "(labels: the module names, cli, threads)")
    parser.add_argument("--scratch", help="folder for the scratch worktree (default build-mutate/)")
    parser.add_argument("--table", help="also write the result table to this file")
    parser.add_argument("--keep", action="store_true", help="keep the scratch worktree")
    args = parser.parse_args()

    repo = subprocess.run(["git", "rev-parse", "--show-toplevel"], stdout=subprocess.PIPE,
                          text=True, check=True, cwd=os.path.dirname(os.path.abspath(__file__))).stdout.strip()
    if args.list:
        if args.file:
            parser.error("give either --list or one mutant")
        mutants = parse_list(args.list)
    elif args.file and args.pattern is not None and args.replacement is not None:
        mutants = [Mutant(args.file, args.pattern, args.replacement, "command line")]
    else:
        parser.error("give --list FILE, or FILE PATTERN REPLACEMENT")

    # A stopped run (Ctrl-C, kill, or SIGINT to a run started in the
    # background, which would otherwise ignore it) still removes its worktree.
    def stop(signum, frame):
        raise KeyboardInterrupt
    signal.signal(signal.SIGINT, stop)
    signal.signal(signal.SIGTERM, stop)

    scratch = Scratch(repo, args.scratch or os.path.join(repo, "build-mutate"), args.jobs, args.keep)
    try:
        print(f"scratch worktree {scratch.tree}: building HEAD", flush=True)
        scratch.configure()
        built, output = scratch.compile()
        if not built:
            sys.exit("HEAD does not build:\n" + output[-4000:])
        passed, failures, _ = scratch.test(args.timeout, args.label)
        if not passed:
            sys.exit("the suite fails before any mutation: " + ", ".join(failures))
        for n, mutant in enumerate(mutants, 1):
            start = time.monotonic()
            if apply(scratch, mutant):
                built, _ = scratch.compile()
                if not built:
                    mutant.result = "not built"
                else:
                    passed, mutant.failures, _ = scratch.test(args.timeout, args.label)
                    mutant.result = "survived" if passed else "killed"
                scratch.restore(mutant.path)
            mutant.seconds = time.monotonic() - start
            detail = ", ".join(mutant.failures[:4])
            print(f"[{n}/{len(mutants)}] {mutant.result:11} {mutant.path}:{mutant.line} "
                  f"({mutant.seconds:.0f} s) {detail}", flush=True)
        # The last restore leaves sources as HEAD; nothing else to undo.
    finally:
        scratch.remove()
    print()
    print_table(mutants, sys.stdout)
    if args.table:
        with open(args.table, "w", encoding="utf-8") as f:
            print_table(mutants, f)
    return 0


if __name__ == "__main__":
    sys.exit(main())
