#!/usr/bin/env python3
"""Checks that no x86 kernel object of the library holds code that a plain caller or
the start-up of the program could run.

A kernel file (named for its instruction set: *_avx2*, *_avx512*) is compiled whole
for that set, and only its dispatcher may lead into it. Two kinds of code in its
object escape the dispatcher:
- weak code: an inline function of a shared header that the compiler emits out of
  line there is a weak definition, and the linker keeps one copy of it for every
  caller, so a plain caller could run AVX2 or AVX-512 code on a processor without it;
- a static initializer: a namespace-scope object with a dynamic initializer (or a
  constructor function) puts its code in an .init_array entry (.ctors, .preinit_array
  on other tool chains), which runs at start-up on every processor.
Reads `nm` and `readelf -S` of the static library and prints each such definition or
section with its object; ends with status 1 when there is one. With --sanitized (a
library built with the address sanitizer, whose instrumentation gives every object a
start-up function of its own) only weak code is looked for.

Usage: kernelsymbols.py [--sanitized] NM READELF LIBRARY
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
# The function GCC and clang make of a file's dynamic initializers.
INIT_FUNCTION = "_GLOBAL__sub_I_"
# readelf's "File: library(member)" before each member's sections, and a section line
# "[Nr] Name Type ...".
MEMBER = re.compile(r"^File: .*\(([^()/]+\.o)\)\s*$")
SECTION = re.compile(r"^\s*\[\s*\d+\]\s+(\S+)\s+(\S+)")
START_UP_NAMES = (".init_array", ".preinit_array", ".ctors")
START_UP_TYPES = ("INIT_ARRAY", "PREINIT_ARRAY")


def run(args):
    return subprocess.run(args, check=True, stdout=subprocess.PIPE,
                          universal_newlines=True).stdout


def is_start_up(name, kind):
    if kind in START_UP_TYPES:
        return True
    # Also the numbered forms of prioritized initializers (.init_array.101).
    return any(name == s or name.startswith(s + ".") for s in START_UP_NAMES)


def start_up_sections(readelf, library):
    """(member, section name) of each start-up section in a kernel object."""
    found = []
    member = None
    for line in run([readelf, "-S", "-W", library]).splitlines():
        m = MEMBER.match(line)
        if m:
            member = m.group(1) if KERNEL.search(m.group(1)) else None
            continue
        m = SECTION.match(line)
        if member and m and is_start_up(m.group(1), m.group(2)):
            found.append((member, m.group(1)))
    return found


def main():
    args = sys.argv[1:]
    sanitized = bool(args) and args[0] == "--sanitized"
    if sanitized:
        args = args[1:]
    if len(args) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    nm, readelf, library = args
    kernels = set()
    weak = []
    init = []
    for line in run([nm, "-A", "--defined-only", library]).splitlines():
        m = LINE.match(line)
        if not m or not KERNEL.search(m.group(1)):
            continue
        member, kind, name = m.groups()
        kernels.add(member)
        if kind in WEAK_CODE:
            weak.append("%s: %s %s" % (member, kind, name))
        elif name.startswith(INIT_FUNCTION) and not sanitized:
            init.append("%s: %s %s" % (member, kind, name))
    if not sanitized:
        init += ["%s: section %s" % s for s in start_up_sections(readelf, library)]
    if not kernels:
        print("kernelsymbols: no kernel object in %s" % library, file=sys.stderr)
        return 1
    if weak:
        print("Weak code definitions in kernel objects (give them internal linkage):")
        for f in weak:
            print("  " + f)
    if init:
        print("Static initializers in kernel objects (they run at start-up on every "
              "processor: give the objects constant initializers or move them to a plain "
              "file):")
        for f in init:
            print("  " + f)
    if weak or init:
        return 1
    print("kernelsymbols: %d kernel objects, no weak code definition%s" %
          (len(kernels), "" if sanitized else ", no static initializer"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
