#!/usr/bin/env python3
"""Numbers are read from text and written into text only by the support
layer's number_text routines, which never follow the C locale. Fails, naming
each line, when the driver's sources (src, libraries, include and the test
driver) read a number with the C library (atof, atoi, strtod, sscanf, std::stod
and their kin), use a floating printf conversion (%f, %e, %g, %a in any form)
or a floating to_chars format. Comments do not count; a literal "%%f" is no
conversion. Before scanning, the patterns are tried on samples of their own.

Usage: check_number_text.py TOP
"""
import re
import sys

from tree_sources import sources

ROOTS = ["src", "libraries", "include", "tests/testdriver"]
EXTENSIONS = (".c", ".cc", ".cpp", ".h", ".hpp", ".inc", ".y", ".l")
# The one place allowed to do all of it.
OWNER = {"libraries/support/number_text.h", "libraries/support/number_text.cpp"}
# Format languages of our own that are not printf's: conversions allowed there.
OWN_FORMATS = {
    "src/interface/frame.cpp": ("e", "the call trace's exit lines: %e is the return code's name"),
}

READERS = ("atof atoi atol atoll strtod strtof strtold strtol strtoll strtoul strtoull strtoimax strtoumax "
           "wcstod wcstof wcstold wcstol wcstoll wcstoul wcstoull sscanf vsscanf scanf vscanf fscanf vfscanf "
           "stoi stol stoll stoul stoull stof stod stold").split()
CALL = re.compile(r"(\.|->)?\s*\b(?:std\s*::\s*)?(" + "|".join(READERS) + r")\s*\(")
CHARS_FORMAT = re.compile(r"\bchars_format\b")
CONVERSION = re.compile(r"%(?:%|[-+ #0']*(?:\d+|\*)?(?:\.(?:\d+|\*)?)?(?:hh|h|ll|l|L|q|j|z|t)?([A-Za-z]))")
FLOATING = set("fFeEgGaA")


def split_code(text):
    """The text with comments blanked and string literals taken out: returns
    (code, literals), where code keeps line breaks and each literal is
    (line number, contents)."""
    code, literals = [], []
    i, n, line = 0, len(text), 1
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            i = n if end < 0 else end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            breaks = text.count("\n", i, end)
            code.append("\n" * breaks)
            line += breaks
            i = end
        elif c == '"' or c == "'":
            j, start_line = i + 1, line
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            if c == '"':
                literals.append((start_line, text[i + 1:j]))
            code.append('""' if c == '"' else "''")
            i = j + 1
        else:
            if c == "\n":
                line += 1
            code.append(c)
            i += 1
    return "".join(code), literals


def problems(path, text):
    """(line, what) for each use outside number_text."""
    found = []
    code, literals = split_code(text)
    for number, source in enumerate(code.split("\n"), 1):
        for m in CALL.finditer(source):
            if not m.group(1):  # a member of our own (x.stoi()) is no C library call
                found.append((number, m.group(2) + "() reads a number by the C library"))
        if CHARS_FORMAT.search(source):
            found.append((number, "a floating to_chars or from_chars format"))
    allowed, _ = OWN_FORMATS.get(path, ("", ""))
    for number, contents in literals:
        for m in CONVERSION.finditer(contents):
            conversion = m.group(1)
            if conversion and conversion in FLOATING and conversion not in allowed:
                found.append((number, 'floating printf conversion "%s"' % m.group(0)))
    return found


def self_test():
    """The patterns catch each kind and let comments, "%%f", members and
    integer conversions be."""
    caught = {
        "double d = atof(s);": 1,
        "int n = std::atoi(s);": 1,
        "long v = std::strtol(t, nullptr, 16);": 1,
        "x = strtod (s, &end);": 1,
        "sscanf(line, \"%d\", &n);": 1,
        "auto d = std::stod(text);": 1,
        'snprintf(b, sizeof b, "%f", v);': 1,
        'snprintf(b, sizeof b, "%.3f", v);': 1,
        'snprintf(b, sizeof b, "%-12.6Lg|%E", v, w);': 2,
        'printf("%*.*e", w, p, v);': 1,
        'const char *pattern = "value %a";': 1,
        "std::to_chars(b, e, d, std::chars_format::fixed);": 1,
        "// atof(s) and \"%f\" in a comment": 0,
        "/* strtod(s, 0) */ int k = 0;": 0,
        'snprintf(b, sizeof b, "%d%% of %s", n, name);': 0,
        'snprintf(b, sizeof b, "100%%f");': 0,
        "n = parser.stoi(x); m = p->atof(y);": 0,
        "int64_t v = leading_integer(text);": 0,
        'snprintf(b, sizeof b, "%04d-%02u %" PRId64, y, m, n);': 0,
    }
    ok = True
    for sample, expected in caught.items():
        got = len(problems("sample.cpp", sample))
        if got != expected:
            print("self-test: %r gives %d findings, expected %d" % (sample, got, expected))
            ok = False
    if len(problems("src/interface/frame.cpp", '"SQLCancel() returns %e"')) != 0:
        print("self-test: the call trace's %e is not printf's")
        ok = False
    if len(problems("src/interface/frame.cpp", 'snprintf(b, 9, "%f", v);')) != 1:
        print("self-test: the trace's file still may not use %f")
        ok = False
    return ok


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    if not self_test():
        return 1
    top = sys.argv[1]
    failures = 0
    for path, text in sources(top, ROOTS, EXTENSIONS):
        if path in OWNER:
            continue
        for line, what in problems(path, text):
            print("%s:%d: %s; use libraries/support/number_text.h" % (path, line, what))
            failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
