#!/usr/bin/env python3
"""Checks that the folders of src/ include each other in one direction only.

Reads every #include "..." line of the .h and .cpp files under src/ and draws an
edge from the folder of the including file to the folder of the included one. A
folder is a top folder of src/ (runtime, seq, align, search, chimera, commands,
gapdist); the subfolders of align/, search/ and commands/ are folders of their own,
apart from their parent's root files. When two folders reach each other, directly or
through others, the script prints the include lines of one such loop and ends with
status 1.

Usage: layering.py [SRC_DIR]   (default: the src/ beside this script's tests/)
"""

import os
import re
import sys
from collections import defaultdict, deque

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
# Top folders whose subfolders are nodes of their own.
SPLIT = ("align", "search", "commands")
MAX_LINES_PER_EDGE = 4


def node_of(rel):
    """The folder node of a path relative to src/ (None for files at src/'s root)."""
    parts = rel.split("/")
    if len(parts) < 2:
        return None
    if parts[0] in SPLIT and len(parts) > 2:
        return parts[0] + "/" + parts[1]
    return parts[0]


def read_edges(src):
    edges = defaultdict(list)  # (from, to) -> ["file:line: text", ...]
    for root, dirs, files in os.walk(src):
        dirs.sort()
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(root, name)
            rel = os.path.relpath(path, src).replace(os.sep, "/")
            frm = node_of(rel)
            if frm is None:
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                for lineno, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    inc = m.group(1)
                    # An include names a file beside the includer or under src/.
                    local = os.path.normpath(os.path.join(root, inc))
                    if os.path.isfile(local):
                        target = os.path.relpath(local, src).replace(os.sep, "/")
                    elif os.path.isfile(os.path.join(src, inc)):
                        target = os.path.normpath(inc).replace(os.sep, "/")
                    else:
                        continue
                    if target.startswith(".."):
                        continue
                    to = node_of(target)
                    if to is None or to == frm:
                        continue
                    edges[(frm, to)].append(
                        "src/%s:%d: %s" % (rel, lineno, line.strip()))
    return edges


def strongly_connected(nodes, succ):
    """Tarjan's components, each a sorted list of nodes."""
    index = {}
    low = {}
    stack = []
    on_stack = set()
    comps = []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in sorted(succ[v]):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            comp = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                comp.append(w)
                if w == v:
                    break
            comps.append(sorted(comp))

    for v in sorted(nodes):
        if v not in index:
            visit(v)
    return comps


def shortest_loop(start, comp, succ):
    """The shortest path start -> ... -> start inside comp, as a list of nodes."""
    members = set(comp)
    prev = {}
    queue = deque([start])
    seen = {start}
    while queue:
        v = queue.popleft()
        for w in sorted(succ[v]):
            if w not in members:
                continue
            if w == start:
                path = [v]
                while path[-1] != start:
                    path.append(prev[path[-1]])
                path.reverse()
                return path + [start]
            if w not in seen:
                seen.add(w)
                prev[w] = v
                queue.append(w)
    return [start]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "src")
    src = os.path.normpath(src)
    if not os.path.isdir(src):
        print("layering: no folder %s" % src, file=sys.stderr)
        return 2
    edges = read_edges(src)
    succ = defaultdict(set)
    nodes = set()
    for (frm, to) in edges:
        succ[frm].add(to)
        nodes.update((frm, to))
    loops = [c for c in strongly_connected(nodes, succ) if len(c) > 1]
    if not loops:
        print("layering: %d folders, no include loop" % len(nodes))
        return 0
    for comp in loops:
        print("Folders that include each other: %s" % ", ".join(comp))
        path = shortest_loop(comp[0], comp, succ)
        print("  one loop: %s" % " -> ".join(path))
        for a, b in zip(path, path[1:]):
            lines = edges[(a, b)]
            print("  %s -> %s:" % (a, b))
            for text in lines[:MAX_LINES_PER_EDGE]:
                print("    " + text)
            if len(lines) > MAX_LINES_PER_EDGE:
                print("    ... and %d more" % (len(lines) - MAX_LINES_PER_EDGE))
    return 1


if __name__ == "__main__":
    sys.exit(main())
