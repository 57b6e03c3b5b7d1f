#!/usr/bin/env python3
"""Runs kernelsymbols.py on small libraries of objects compiled here: a plain object
with a static initializer beside one kernel object (named as the build names them,
*_avx2.cpp.o) that is clean, holds a static initializer, a constructor function or
weak code. The check must pass the clean one and fail, naming the object, on each of
the others (with --sanitized, fail on weak code only). Ends with status 77 (skipped)
where the compiler cannot build an object.

Usage: kernelsymbols_test.py CXX AR NM READELF
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "kernelsymbols.py")
SKIPPED = 77

# A plain file may have a static initializer: start-up code built for the base set.
PLAIN = """
int Opaque();
int g_Plain = Opaque();
"""

# The kernel files: a clean one, and one of each kind of code the check must find.
KERNELS = {
    "clean": """
static const int Table[4] = {1, 2, 3, 4};
int KernelSum(int i) { return Table[i & 3] + i; }
""",
    "dynamic_init": """
int Opaque();
int g_Kernel = Opaque();
int KernelSum(int i) { return g_Kernel + i; }
""",
    "constructor": """
int Opaque();
int g_Kernel;
__attribute__((constructor)) static void SetUp() { g_Kernel = Opaque(); }
int KernelSum(int i) { return g_Kernel + i; }
""",
    "weak_code": """
int Opaque();
__attribute__((noinline)) inline int SharedHelper(int i) { return Opaque() + i; }
int KernelSum(int i) { return SharedHelper(i) + 1; }
""",
}


class Tools:
    cxx = ar = nm = readelf = None
    work = None


def compile_object(name, text):
    """The object of text compiled as the file name (once)."""
    src = os.path.join(Tools.work, name)
    if os.path.exists(src + ".o"):
        return src + ".o"
    with open(src, "w") as f:
        f.write(text)
    obj = src + ".o"
    subprocess.run([Tools.cxx, "-O2", "-c", src, "-o", obj], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    return obj


def check_library(kernel, mode=()):
    """The check's status and output on a library of the plain object and the kernel."""
    lib = os.path.join(Tools.work, "lib%s.a" % kernel)
    objs = [compile_object("plain.cpp", PLAIN),
            compile_object("%s_avx2.cpp" % kernel, KERNELS[kernel])]
    subprocess.run([Tools.ar, "rcs", lib] + objs, check=True)
    r = subprocess.run([sys.executable, CHECK] + list(mode) + [Tools.nm, Tools.readelf, lib],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       universal_newlines=True)
    return r.returncode, r.stdout


class KernelSymbolsCheck(unittest.TestCase):
    def test_clean_kernel_beside_plain_initializer_passes(self):
        status, out = check_library("clean")
        self.assertEqual(status, 0, out)
        self.assertIn("1 kernel objects", out)

    def test_each_escape_from_the_dispatcher_fails(self):
        # Kernel, the heading the check prints, a line naming the object.
        cases = [
            ("dynamic_init", "Static initializers", "dynamic_init_avx2.cpp.o: section .init_array"),
            ("dynamic_init", "Static initializers", "dynamic_init_avx2.cpp.o: t _GLOBAL__sub_I_"),
            ("constructor", "Static initializers", "constructor_avx2.cpp.o: section .init_array"),
            ("weak_code", "Weak code", "weak_code_avx2.cpp.o: W _Z12SharedHelperi"),
        ]
        for kernel, heading, line in cases:
            with self.subTest(kernel=kernel, line=line):
                status, out = check_library(kernel)
                self.assertEqual(status, 1, out)
                self.assertIn(heading, out)
                self.assertIn(line, out)
                self.assertNotIn("plain.cpp.o", out)

    def test_sanitized_looks_for_weak_code_only(self):
        for kernel, status in (("dynamic_init", 0), ("constructor", 0), ("weak_code", 1)):
            with self.subTest(kernel=kernel):
                got, out = check_library(kernel, ["--sanitized"])
                self.assertEqual(got, status, out)


def main():
    if len(sys.argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    Tools.cxx, Tools.ar, Tools.nm, Tools.readelf = sys.argv[1:5]
    Tools.work = tempfile.mkdtemp(prefix="kernelsymbols_")
    try:
        try:
            compile_object("probe.cpp", "int Probe() { return 1; }\n")
        except (OSError, subprocess.CalledProcessError) as e:
            print("kernelsymbols_test: no object from %s (%s): skipped" % (Tools.cxx, e))
            return SKIPPED
        prog = unittest.main(argv=[sys.argv[0]], exit=False)
        return 0 if prog.result.wasSuccessful() else 1
    finally:
        shutil.rmtree(Tools.work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
