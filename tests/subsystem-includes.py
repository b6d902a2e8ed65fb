#!/usr/bin/env python3
"""No subsystem of the core reaches into another: a source or header in
src/<folder>/ (every folder but jni/) names in its quoted includes only
headers of its own folder, of src/bridge/ (what the whole engine shares) and
of src/formats/ (the data formats that pass between subsystems). The glue in
src/jni/ may include any header.

usage: subsystem-includes.py SOURCE_DIR
"""
import os
import re
import sys

SHARED = {"bridge", "formats"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def main():
    src = os.path.join(sys.argv[1], "src")
    folders = sorted(d for d in os.listdir(src) if os.path.isdir(os.path.join(src, d)) and d != "jni")
    failed, checked = [], 0
    for folder in folders:
        for name in sorted(os.listdir(os.path.join(src, folder))):
            if not name.endswith((".h", ".cpp")):
                continue
            checked += 1
            text = open(os.path.join(src, folder, name), encoding="utf-8").read()
            for header in INCLUDE.findall(text):
                other = header.split("/")[0] if "/" in header else folder
                if other != folder and other not in SHARED:
                    failed.append(f"src/{folder}/{name}: includes {header}")
    if not checked:
        sys.exit("no core sources found: nothing to check")
    for line in failed:
        print(line)
    if failed:
        print("a subsystem includes its own headers, bridge/ and formats/ only: a format two subsystems share "
              "belongs in src/formats/")
        sys.exit(1)
    print(f"{checked} core files in {len(folders)} folders include no other subsystem's headers")


main()
