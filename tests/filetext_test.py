#!/usr/bin/env python3
"""Runs filetext.py's check on tests/data/filetext/src, whose message calls that show
file text raw end in "// RAW": the check must report exactly the arguments on those
lines, and nothing on the others.

Usage: filetext_test.py
"""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # no cache beside the sources
sys.path.insert(0, HERE)
import filetext  # noqa: E402

FIXTURE = os.path.join(HERE, "data", "filetext", "src", "seq", "messages.cpp")


class FileTextCheck(unittest.TestCase):
    def test_reports_the_marked_lines(self):
        with open(FIXTURE, encoding="utf-8") as f:
            marked = [n for n, line in enumerate(f, 1) if line.rstrip().endswith("// RAW")]
        self.assertGreater(len(marked), 0)
        hits = filetext.check_file(FIXTURE, "seq/messages.cpp")
        self.assertEqual([line for line, _, _ in hits], marked)

    def test_names_the_argument(self):
        hits = filetext.check_file(FIXTURE, "seq/messages.cpp")
        self.assertIn((14, "Warning", "Row"), hits)
        self.assertIn((25, "Die", 'i > 0 ? Label.c_str() : ""'), hits)

    def test_sees_built_strings_streams_and_plurals(self):
        hits = filetext.check_file(FIXTURE, "seq/messages.cpp")
        lines = [line for line, _, _ in hits]
        for line, func, arg in [(33, "Warning", "Msg.c_str()"), (41, "Die", "Twice.c_str()"),
                                (45, "fputs", "Line"), (49, "fwrite", "Label.data()"),
                                (51, "Die", 'Label.c_str()'), (52, "fprintf", "Line"),
                                (55, "Die", "Tokens[0].c_str()"), (56, "Warning", "Values[1].c_str()"),
                                (57, "Die", "Headers.back().c_str()")]:
            self.assertIn((line, func, arg), hits)
        # Built from escaped text, written to a file, or another function's string.
        for line in (35, 38, 44, 47, 48, 53, 58, 66):
            self.assertNotIn(line, lines)

    def test_allowed_name_is_not_reported(self):
        # Line is the progress line in runtime/myutils.cpp; Label is file text there too.
        hits = filetext.check_file(FIXTURE, "runtime/myutils.cpp")
        self.assertNotIn(21, [line for line, _, _ in hits])
        self.assertIn(13, [line for line, _, _ in hits])


if __name__ == "__main__":
    unittest.main()
