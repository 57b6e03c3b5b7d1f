#!/usr/bin/env python3
"""Checks that text read from input files reaches the terminal only through EchoText.

A message (Die, Warning, CmdLineErr, Progress, ProgressLog, ProgressStep, a fprintf
to stderr, or a fputs, fputc, putc or fwrite to stderr) that shows a label, a name or
a line of an input file must show it as EchoText(...) makes it: cut to a few dozen
bytes and with control bytes written as \\xNN. Otherwise a label holding an escape
sequence clears the screen of whoever reads the error, and a megabyte token is echoed
whole.

The script reads every call to those functions in the .h and .cpp files under src/
(written plain, or with "::" or "std::" before the name), pairs each argument with its
conversion in the format string and looks at the arguments given to %s and %c (and at
every argument of a format that is not a literal, and at the text of a fputs, fputc,
putc or fwrite). Such an argument is taken for file text when one of its names outside
EchoText(...) says so (see FILE_TEXT: Label, Line, Field, Header, Text, Row, Value,
Token, CPath, and their plurals; a name ending in FileName or Path names a file, not
its text), or when it names a string that a StrPrintf built, earlier in the same
function, from such an argument. A name that holds no file text in one source file is
listed in ALLOWED with the reason; every other hit is printed as file:line and the
script ends with status 1.

The check goes by names only. It cannot see file text held under another name (a
Name, a Word, a Seq, a member or a function's result), text that reaches a message
through a string built otherwise than by StrPrintf (+, +=, a stream, a string made in
another function), nor messages written by other means (std::cerr, write(2), a helper
of one's own that prints).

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
# A call written plain, "::Die" or "std::fprintf"; not a member (x.Die, p->Die) nor
# another class's function of the same name (Foo::Die).
QUALIFIER = r"(?<![\w.>:])(?:(?:std)?::)?"
CALL = re.compile(QUALIFIER + r"(%s)\s*\(" % "|".join(FORMAT_INDEX))

# Calls that write a text, with no format, to a stream: (index of the text, index of the
# stream). Only a write to stderr is a message.
STREAM_INDEX = {
    "fputs": (0, 1),
    "fputc": (0, 1),
    "putc": (0, 1),
    "fwrite": (0, 3),
}
STREAM_CALL = re.compile(QUALIFIER + r"(%s)\s*\(" % "|".join(STREAM_INDEX))

# StrPrintf(s, format, ...): s holds what a message may show later.
BUILD_CALL = re.compile(QUALIFIER + r"(StrPrintf)\s*\(")

# A name that holds text from an input file: any name with Label in it, or one that
# ends in the word for a piece of a file's text. A name of a file is not its text.
FILE_TEXT = re.compile(
    r"[Ll]abel|(?:^|_|[a-z0-9])(?:Line|Field|Header|Heading|Text|Row|Value|Token|CPath)s?\d*$")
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


def file_text_names(arg, rel, built=()):
    """The names in arg, outside EchoText, that hold file text and are not allowed, or
    that name a string built from file text (built)."""
    names = re.findall(r"[A-Za-z_]\w*", drop_escaped(arg))
    return [name for name in names
            if (FILE_TEXT.search(name) and not NOT_FILE_TEXT.search(name)
                and (rel, name) not in ALLOWED) or name in built]


def function_ends(text):
    """(start, end) of each outermost block that is not a namespace, class, struct,
    union, enum or extern block: a function's body, or an initializer."""
    spans = []
    stack = []  # for each open brace: (where, whether it only holds declarations)
    last = 0    # just past the last ';', '{' or '}'
    i = 0
    while i < len(text):
        c = text[i]
        if c in "\"'":
            i = skip_literal(text, i)
            continue
        if c == "{":
            head = text[last:i]
            holder = bool(re.search(r"\b(?:namespace|class|struct|union|enum)\b|\bextern\s*\"", head))
            holder = holder and not re.search(r"[)=]", head)
            stack.append((i, holder))
            last = i + 1
        elif c == "}":
            if stack:
                start, holder = stack.pop()
                if not holder and all(h for _, h in stack):
                    spans.append((start, i))
            last = i + 1
        elif c == ";":
            last = i + 1
        i += 1
    return spans


def enclosing_end(spans, pos, default):
    """The end of the function block around pos, else default."""
    for start, end in spans:
        if start < pos < end:
            return end
    return default


def call_args(text, m):
    """The arguments of the call that m matched, or None for an unfinished one."""
    return split_args(text, m.end() - 1)


def built_strings(text, rel):
    """(name, start, end) of each string that a StrPrintf fills with file text: the name
    counts as file text from the call to the end of its function."""
    spans = function_ends(text)
    built = []
    for m in BUILD_CALL.finditer(text):
        found = call_args(text, m)
        if found is None or len(found) < 2:
            continue
        target = re.findall(r"[A-Za-z_]\w*", found[0][0])
        if not target or re.match(r"(?:const\s+)?(?:std::)?string\b", found[0][0]):
            continue  # the function's own declaration or definition
        fmt = literal_format(found[1][0])
        shown = text_args(fmt, found[2:])
        if fmt is None:
            shown = [found[1]] + shown
        active = [name for name, start, end in built if start < m.start() < end]
        if any(file_text_names(arg, rel, active) for arg, _ in shown):
            built.append((target[-1], m.start(), enclosing_end(spans, m.start(), len(text))))
    return built


def check_file(path, rel):
    """(line, function, argument) of each raw file text argument of a message in path."""
    with open(path, encoding="utf-8", errors="replace") as f:
        text = strip_comments(f.read())
    built = built_strings(text, rel)
    calls = []
    for m in CALL.finditer(text):
        func = m.group(1)
        found = call_args(text, m)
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
        calls.append((m.start(), func, shown))
    for m in STREAM_CALL.finditer(text):
        func = m.group(1)
        found = call_args(text, m)
        if found is None:
            continue
        k, stream = STREAM_INDEX[func]
        if len(found) <= stream or found[stream][0] != "stderr":
            continue
        calls.append((m.start(), func, [found[k]]))
    hits = []
    for start, func, shown in sorted(calls, key=lambda call: call[0]):
        active = [name for name, lo, hi in built if lo < start < hi]
        for arg, pos in shown:
            if file_text_names(arg, rel, active):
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
