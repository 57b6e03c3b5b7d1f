#!/usr/bin/env python3
"""Checks that no x86 kernel object of the library holds a weak code definition.

A kernel file (named for its instruction set: *_avx2*, *_avx512*) is compiled whole
for that set. An inline function of a shared header that the compiler emits out of
line there is a weak definition, and the linker keeps one copy of it for every
caller: a plain caller could then run AVX2 or AVX-512 code on a processor without
it. Reads `nm` of the static library and prints each such definition with its
object; ends with status 1 when there is one.

Usage: kernelsymbols.py NM LIBRARY
"""

import re
import subprocess
import sys

# library:member:value type name (GNU nm; llvm-nm puts a blank after the member).
LINE = re.compile(r"^.*:([^:/]+\.o):\s*[0-9a-fA-F]*\s+(\S)\s+(.*)$")
KERNEL = re.compile(r"_(avx2|avx512)[A-Za-z0-9_]*\.cpp\.o$")
# Weak code: W (weak symbol) and i (indirect function); weak data (V, u) holds no
# instructions.
WEAK_CODE = ("W", "i")


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    nm, library = sys.argv[1], sys.argv[2]
    out = subprocess.run([nm, "-A", "--defined-only", library], check=True,
                         stdout=subprocess.PIPE, universal_newlines=True).stdout
    kernels = set()
    found = []
    for line in out.splitlines():
        m = LINE.match(line)
        if not m or not KERNEL.search(m.group(1)):
            continue
        member, kind, name = m.groups()
        kernels.add(member)
        if kind in WEAK_CODE:
            found.append("%s: %s %s" % (member, kind, name))
    if not kernels:
        print("kernelsymbols: no kernel object in %s" % library, file=sys.stderr)
        return 1
    if found:
        print("Weak code definitions in kernel objects (give them internal linkage):")
        for f in found:
            print("  " + f)
        return 1
    print("kernelsymbols: %d kernel objects, no weak code definition" % len(kernels))
    return 0


if __name__ == "__main__":
    sys.exit(main())
