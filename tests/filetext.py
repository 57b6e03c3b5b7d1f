#!/usr/bin/env python3
"""Checks that text read from input files reaches the terminal only through EchoText.

A message (Die, Warning, CmdLineErr, Progress, ProgressLog, ProgressStep, or a
fprintf to stderr) that shows a label, a name or a line of an input file must show
it as EchoText(...) makes it: cut to a few dozen bytes and with control bytes
written as \\xNN. Otherwise a label holding an escape sequence clears the screen of
whoever reads the error, and a megabyte token is echoed whole.

The script reads every call to those functions in the .h and .cpp files under src/,
pairs each argument with its conversion in the format string and looks at the
arguments given to %s and %c (and at every argument of a format that is not a
literal). Such an argument is taken for file text when one of its names outside
EchoText(...) says so (see FILE_TEXT: Label, Line, Field, Header, Text, Row, Value,
Token, CPath; a name ending in FileName or Path names a file, not its text). A name
that holds no file text in one source file is listed in ALLOWED with the reason;
every other hit is printed as file:line and the script ends with status 1.

Log alone is not checked: it writes only to the file --log names, never to the
terminal, and commands whose report is the log print their labels there whole.

Usage: filetext.py [SRC_DIR]   (default: the src/ beside this script's tests/)
"""

import os
import re
import sys

# The message functions and the index of their format argument. A fprintf is a
# message only when its stream is stderr.
FORMAT_INDEX = {
    "Die": 0,
    "Warning": 0,
    "CmdLineErr": 0,
    "Progress": 0,
    "ProgressLog": 0,
    "ProgressStep": 2,
    "fprintf": 1,
}
CALL = re.compile(r"(?<![\w.>:])(%s)\s*\(" % "|".join(FORMAT_INDEX))

# A name that holds text from an input file: any name with Label in it, or one that
# ends in the word for a piece of a file's text. A name of a file is not its text.
FILE_TEXT = re.compile(
    r"[Ll]abel|(?:^|_|[a-z0-9])(?:Line|Lines|Field|Fields|Header|Heading|Headings|Text|Row|Rows"
    r"|Value|Token|CPath)\d*$")
NOT_FILE_TEXT = re.compile(r"(?:FileName|FileNames|(?:^|_|[a-z])Path)$")

# The one function that makes file text fit for a message.
ESCAPE = "EchoText"

# (file under src/, name) -> why the name holds no file text there.
ALLOWED = {
    ("runtime/options.cpp", "Value"): "an option's value from the command line",
    ("align/evalue.cpp", "Value"): "an option's value from the command line",
    ("search/out/userout.cpp", "Value"): "the --userfields value from the command line",
    ("runtime/fileopts.cpp", "OptText"): "an output option as the command line names it",
    ("runtime/myutils.cpp", "Line"): "the progress line, made of a checked ProgressStep message",
}

CONVERSION = re.compile(
    r"%[-+ #0']*(\*|\d+)?(?:\.(\*|\d*))?(?:hh|h|ll|l|j|z|t|L|q)?([diouxXeEfFgGaAcspn%])")
PRI_MACRO = re.compile(r"\bPRI[diouxX](?:8|16|32|64|MAX|PTR|LEAST\d+|FAST\d+)\b")


def strip_comments(text):
    """The text with comments blanked out (newlines kept), literals untouched."""
    out = []
    i = 0
    n = len(text)
    while i < n:
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif text[i] in "\"'":
            j = skip_literal(text, i)
            out.append(text[i:j])
            i = j
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def skip_literal(text, i):
    """The index just past the string or character literal that starts at i."""
    quote = text[i]
    j = i + 1
    while j < len(text) and text[j] != quote:
        if text[j] == "\\":
            j += 1
        elif text[j] == "\n":
            break
        j += 1
    return j + 1


def split_args(text, open_paren):
    """The top-level arguments of the call whose '(' is at open_paren, each as its text
    and the offset where it starts."""
    args = []
    start = open_paren + 1
    depth = 0
    i = open_paren
    while i < len(text):
        c = text[i]
        if c in "\"'":
            i = skip_literal(text, i)
            continue
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth == 0:
                args.append(arg_at(text, start, i))
                return args
        elif c == "," and depth == 1:
            args.append(arg_at(text, start, i))
            start = i + 1
        i += 1
    return None


def arg_at(text, start, end):
    """The argument text[start:end] without its blanks, and where its text starts."""
    raw = text[start:end]
    return raw.strip(), start + len(raw) - len(raw.lstrip())


def literal_format(arg):
    """The format's text when arg is only string literals (and PRI macros), else None."""
    body = PRI_MACRO.sub('"d"', arg)
    parts = re.findall(r'"((?:[^"\\]|\\.)*)"', body)
    rest = re.sub(r'"((?:[^"\\]|\\.)*)"', "", body)
    if not parts or rest.strip():
        return None
    return "".join(parts)


def text_args(fmt, args):
    """The arguments a literal format shows as text or as a byte (%s, %c), or all when the
    format is not a literal."""
    if fmt is None:
        return args
    shown = []
    k = 0
    for m in CONVERSION.finditer(fmt):
        width, precision, conv = m.groups()
        if conv == "%":
            continue
        k += (width == "*") + (precision == "*")
        if k < len(args) and conv in "sc":
            shown.append(args[k])
        k += 1
    return shown


def drop_escaped(arg):
    """The argument with every EchoText(...) call and every literal taken out."""
    arg = re.sub(r'"(?:[^"\\]|\\.)*"', '""', arg)
    while True:
        m = re.search(r"\b%s\s*\(" % ESCAPE, arg)
        if not m:
            return arg
        depth = 0
        for j in range(m.end() - 1, len(arg)):
            if arg[j] == "(":
                depth += 1
            elif arg[j] == ")":
                depth -= 1
                if depth == 0:
                    break
        arg = arg[:m.start()] + arg[j + 1:]


def file_text_names(arg, rel):
    """The names in arg, outside EchoText, that hold file text and are not allowed."""
    names = re.findall(r"[A-Za-z_]\w*", drop_escaped(arg))
    return [name for name in names
            if FILE_TEXT.search(name) and not NOT_FILE_TEXT.search(name)
            and (rel, name) not in ALLOWED]


def check_file(path, rel):
    """(line, function, argument) of each raw file text argument of a message in path."""
    with open(path, encoding="utf-8", errors="replace") as f:
        text = strip_comments(f.read())
    hits = []
    for m in CALL.finditer(text):
        func = m.group(1)
        found = split_args(text, m.end() - 1)
        if found is None:
            continue
        args = [a for a, _ in found]
        k = FORMAT_INDEX[func]
        if func == "fprintf" and (not args or args[0] != "stderr"):
            continue
        if len(args) <= k or re.match(r"(?:const\s+)?char\s*\*", args[k]):
            continue  # the function's own declaration or definition
        fmt = literal_format(args[k])
        shown = text_args(fmt, found[k + 1:])
        if fmt is None:
            shown = [found[k]] + shown
        for arg, pos in shown:
            if file_text_names(arg, rel):
                hits.append((text.count("\n", 0, pos) + 1, func, arg))
    return hits


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "src")
    if not os.path.isdir(src):
        print("filetext: no folder %s" % src, file=sys.stderr)
        return 2
    hits = []
    files = 0
    for root, dirs, names in os.walk(src):
        dirs.sort()
        for name in sorted(names):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(root, name)
            rel = os.path.relpath(path, src).replace(os.sep, "/")
            for line, func, arg in check_file(path, rel):
                hits.append("%s:%d: %s shows %s raw; pass it through %s()"
                            % (path, line, func, arg, ESCAPE))
            files += 1
    if not hits:
        print("filetext: %d files, no message shows file text raw" % files)
        return 0
    for hit in hits:
        print(hit)
    print("filetext: %d raw file text argument(s) in messages" % len(hits))
    return 1


if __name__ == "__main__":
    sys.exit(main())
