#!/usr/bin/env python3
"""Every command the documentation shows runs as written.

The convention (docs/README.md states it for writers): in README.md and
every docs/*.md page, a fenced block opened with ```sh holds commands; one
opened with ```text holds what a command printed (or any other text) and is
not run. A ```sh block whose first line is a comment starting with
"# not run here:" (the reason follows: the suite itself, a device build, a
long benchmark) is shown but not run.

Each block runs in its own bash (set -euo pipefail) in a fresh temporary
folder that stands for the checkout: every top-level entry of the checkout is
linked into it, and build/ is the build folder under test, so scripts/run.sh
finds its engine, the test media are under build/media/, and whatever a
command writes into the working folder lands in the temporary one. A block
fails on a non-zero exit status or after TIMEOUT seconds.

usage: docs-commands.py SOURCE_DIR BUILD_DIR [PAGE ...]   (default: all pages)
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

TIMEOUT = 300
FENCE = re.compile(r"^```(\S*)[^\n]*\n(.*?)^```[ \t]*$", re.M | re.S)
SKIP = "# not run here:"


def pages(source):
    out = [os.path.join(source, "README.md")]
    docs = os.path.join(source, "docs")
    out += sorted(os.path.join(docs, f) for f in os.listdir(docs) if f.endswith(".md"))
    return out


def blocks(path):
    text = open(path, encoding="utf-8").read()
    for m in FENCE.finditer(text):
        if m.group(1) != "sh":
            continue
        line = text.count("\n", 0, m.start()) + 1
        yield line, m.group(2)


def stand_in(source, build, into):
    """Links the checkout's entries into `into`, build/ pointing at the build under test."""
    for name in os.listdir(source):
        if name in ("build", ".git"):
            continue
        os.symlink(os.path.join(source, name), os.path.join(into, name))
    os.symlink(build, os.path.join(into, "build"))


def main():
    source, build = os.path.realpath(sys.argv[1]), os.path.realpath(sys.argv[2])
    chosen = [os.path.realpath(p) for p in sys.argv[3:]] or pages(source)
    ran = skipped = 0
    failed = []
    for page in chosen:
        name = os.path.relpath(page, source)
        for line, body in blocks(page):
            if body.lstrip().startswith(SKIP):
                skipped += 1
                continue
            work = tempfile.mkdtemp(prefix="znt-docs-")
            try:
                stand_in(source, build, work)
                env = dict(os.environ, ZNT_BUILD_DIR=os.path.join(work, "build"))
                # The tool's own temporary folders (play without --out) go here too.
                env["JAVA_TOOL_OPTIONS"] = (env.get("JAVA_TOOL_OPTIONS", "") + " -Djava.io.tmpdir=" + work).strip()
                start = time.monotonic()
                try:
                    run = subprocess.run(["bash", "-c", "set -euo pipefail\n" + body], cwd=work, env=env,
                                         capture_output=True, text=True, timeout=TIMEOUT)
                    code, out = run.returncode, run.stdout + run.stderr
                except subprocess.TimeoutExpired as e:
                    code, out = f"timeout after {TIMEOUT} s", (e.stdout or b"").decode(errors="replace")
                took = time.monotonic() - start
                ran += 1
                if code != 0:
                    failed.append(name)
                    print(f"{name}:{line}: exit {code} ({took:.1f} s)\n{body}--- output (last 40 lines):")
                    print("\n".join(out.splitlines()[-40:]))
                    print("---")
                else:
                    print(f"{name}:{line}: ok ({took:.1f} s)")
            finally:
                shutil.rmtree(work, ignore_errors=True)
    print(f"{ran} command blocks run, {len(failed)} failed, {skipped} not run here (stated why)")
    if not ran:
        sys.exit("no command blocks found: is the convention in use?")
    if failed:
        sys.exit(1)


main()
