#!/usr/bin/env python3
"""No dependency loops between the host tool's classes: from jdeps's class
dependencies (nested classes counted with their outer class), no class of
cz.zentrik.tv.tool may reach itself again.

usage: class-loops.py JDEPS CLASSES_DIR
"""
import collections
import re
import subprocess
import sys

PACKAGE = "cz.zentrik.tv.tool"


def main():
    jdeps, classes = sys.argv[1], sys.argv[2]
    run = subprocess.run([jdeps, "-verbose:class", "-filter:none", classes], capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit(f"jdeps failed:\n{run.stderr}")
    edges = collections.defaultdict(set)
    pattern = re.compile(r"^\s+(" + re.escape(PACKAGE) + r"\S*)\s+->\s+(" + re.escape(PACKAGE) + r"\S*)")
    for line in run.stdout.splitlines():
        m = pattern.match(line)
        if m:
            a, b = (name.split("$")[0] for name in m.groups())
            if a != b:
                edges[a].add(b)
    if not edges:
        sys.exit(f"no dependencies between classes of {PACKAGE} found: nothing to check")
    # Tarjan's strongly connected components, iteratively.
    index, low, on, stack, loops, counter = {}, {}, set(), [], [], [0]
    for root in sorted(edges):
        if root in index:
            continue
        work = [(root, iter(sorted(edges[root])))]
        index[root] = low[root] = counter[0]
        counter[0] += 1
        stack.append(root)
        on.add(root)
        while work:
            v, it = work[-1]
            w = next(it, None)
            if w is not None:
                if w not in index:
                    index[w] = low[w] = counter[0]
                    counter[0] += 1
                    stack.append(w)
                    on.add(w)
                    work.append((w, iter(sorted(edges[w]))))
                elif w in on:
                    low[v] = min(low[v], index[w])
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[v])
            if low[v] == index[v]:
                component = []
                while True:
                    w = stack.pop()
                    on.discard(w)
                    component.append(w)
                    if w == v:
                        break
                if len(component) > 1:
                    loops.append(sorted(c[len(PACKAGE) + 1:] for c in component))
    for loop in loops:
        print("classes that refer to each other: " + ", ".join(loop))
    if loops:
        sys.exit(1)
    print(f"{len(edges)} classes of {PACKAGE} with dependencies, no loop among them")


main()
