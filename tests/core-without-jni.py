#!/usr/bin/env python3
"""The core never sees jni.h: the compiler's own dependency list (-M) of every
core source, compiled as the build compiles it, must not name jni.h, and that
of every glue source in src/jni/ must (so the check can tell).

usage: core-without-jni.py COMPILE_COMMANDS.json SOURCE_DIR
"""
import json
import os
import shlex
import subprocess
import sys


def dependencies(entry):
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    out = []
    skip = False
    for a in args:
        if skip:
            skip = False
            continue
        if a in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if a in ("-c", "-MD", "-MMD") or a.startswith("-o"):
            continue
        out.append(a)
    run = subprocess.run(out + ["-M"], cwd=entry["directory"], capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit(f"{entry['file']}: the compiler failed:\n{run.stderr}")
    return [d for d in run.stdout.replace("\\\n", " ").split() if not d.endswith(":")]


def main():
    commands, source = sys.argv[1], os.path.realpath(sys.argv[2])
    src = os.path.join(source, "src") + os.sep
    glue = os.path.join(src, "jni") + os.sep
    seen = {}
    for entry in json.load(open(commands)):
        f = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
        if f.startswith(src) and f not in seen:
            seen[f] = entry
    core = [f for f in seen if not f.startswith(glue)]
    jni = [f for f in seen if f.startswith(glue)]
    if not core or not jni:
        sys.exit(f"found {len(core)} core and {len(jni)} glue sources: nothing to check")
    failed = False
    for f in sorted(seen):
        has = any(os.path.basename(d) == "jni.h" for d in dependencies(seen[f]))
        if f in core and has:
            print(f"{os.path.relpath(f, source)}: includes jni.h")
            failed = True
        if f in jni and not has:
            print(f"{os.path.relpath(f, source)}: glue without jni.h (is the check looking?)")
            failed = True
    if failed:
        sys.exit(1)
    print(f"jni.h: in none of {len(core)} core sources, in all {len(jni)} glue sources")


main()
