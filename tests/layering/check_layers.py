#!/usr/bin/env python3
"""The order of the folders: each folder may use the folders below it in
ORDER and never one above it (a higher layer is reached only through a named
callback table, such as the connection's EngineCallbacks or the driver link
slots, which no include and no link-level symbol shows). Fails, naming the
file, the include or symbol and the two folders, on any use upwards.

  check_layers.py includes TOP          the #include lines of the sources
  check_layers.py links TOP OBJDIR...   the undefined symbols of each object
                                        (nm), resolved to the folder defining
                                        them, in build trees' object folders

A header is named from the top of its folder: an include by an absolute
path or with ".." is refused wherever it lands, since it reaches past the
folder's view of the tree. A symbol's folder is the one holding its strong
definition; one with only weak copies (an inline function, a template's
instance) belongs to the lowest folder holding a copy, since every folder
whose objects hold one sees its definition.

src/README.md names the same order in its paragraph "The order of the
folders", and CMakeLists.txt in QVSF_LAYERS (by which each folder compiles
against a view of the folders below it); both checks fail when they differ.
"""
import os
import re
import subprocess
import sys

from tree_sources import sources

# Top to bottom. Each folder may use those after it only.
ORDER = [
    "src/interface",
    "src/execute",
    "src/states",
    "src/parser",
    "src/evaluate",
    "src/dal",
    "src/zrv",
    "src/validate",
    "src/dataio",
    "src/sort",
    "src/tree",
    "src/schema",
    "libraries/crypt",
    "libraries/support",
    "include/qvsf",
]
# The library's own files directly in src/ (its translation unit, the table
# of reported functions beside exports.map) are the call layer's.
TOP_FILES_FOLDER = "src/interface"
# Ties not cut yet, each with the reason it stands: (kind, file, what) where
# kind is "include" (what: the header named) or "link" (what: the symbol,
# demangled, without its parameters). A listed tie the code no longer has
# fails the check, so that the list stays true. None stands today.
EXCEPTIONS = {}

SOURCE_EXTENSIONS = (".c", ".cc", ".cpp", ".h", ".hpp", ".inc", ".y", ".l")
GRAMMAR_EXTENSIONS = (".y", ".l")
# Both forms: a folder's header named in angle brackets is as much a use.
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)', re.MULTILINE)
README = "src/README.md"
README_PARAGRAPH = "**The order of the folders.**"
CMAKE = "CMakeLists.txt"
CMAKE_ORDER = re.compile(r"set\(QVSF_LAYERS([^)]*)\)")
FOLDER_NAME = re.compile(r"`((?:src|include|libraries)/[a-z_]+)`")


def rank(folder):
    return ORDER.index(folder)


def without_exceptions(kind, found):
    """found: (file, what, message) per use upwards. The messages of the uses
    not excepted, and one for each exception of the kind no use meets."""
    met = set()
    messages = []
    for path, what, message in found:
        if (kind, path, what) in EXCEPTIONS:
            met.add((kind, path, what))
        else:
            messages.append(message)
    for key in sorted(EXCEPTIONS):
        if key[0] == kind and key not in met:
            messages.append("%s no longer uses %s upwards: take it out of the exceptions" % (key[1], key[2]))
    return messages


def folder_of_path(path):
    """The layered folder a path inside the tree belongs to, or None."""
    for folder in ORDER:
        if path.startswith(folder + "/"):
            return folder
    if path.startswith("src/") and "/" not in path[len("src/"):]:
        return TOP_FILES_FOLDER
    return None


def grammar_folders(top):
    """Folder of each generated file's stem: sql_grammar -> src/parser."""
    stems = {}
    for folder in ORDER:
        directory = os.path.join(top, folder)
        if os.path.isdir(directory):
            for name in os.listdir(directory):
                if name.endswith(GRAMMAR_EXTENSIONS):
                    stems[os.path.splitext(name)[0]] = folder
    return stems


def generated_folder(name, stems):
    """The folder of a generated file (sql_grammar.hpp, literal_grammar.tab.cpp.o)."""
    stem = name
    while True:
        if stem in stems:
            return stems[stem]
        if "." not in stem:
            return None
        stem = stem.rsplit(".", 1)[0]


def include_target(top, including, header, stems):
    """The folder an include names: by its prefix, else the including file's
    own folder (a header beside it), else a generated header's grammar, else
    a file directly in src/."""
    if header.startswith("./") or "../" in header:
        # Resolved from the including file, as the compiler would: the folder
        # the path lands in, whatever it passes on the way.
        landed = os.path.normpath(os.path.join(os.path.dirname(including), header))
        return folder_of_path(landed)
    first = header.split("/")[0]
    for folder in ORDER:
        if folder.split("/")[1] == first and "/" in header:
            return folder
    if os.path.exists(os.path.join(top, os.path.dirname(including), header)):
        return folder_of_path(os.path.join(os.path.dirname(including), header))
    generated = generated_folder(header, stems)
    if generated:
        return generated
    if os.path.exists(os.path.join(top, "src", header)):
        return TOP_FILES_FOLDER
    return None


def upward(source, target):
    return source and target and rank(target) < rank(source)


def include_uses(top, path, source, text, stems):
    """(file, header, message) for each include of text that names a folder
    above source's, or that leaves the folder's view by an absolute path or
    with "..". Such a path is refused outright, wherever it lands: the
    compiler finds it outside the view, so a header is always named from
    the top of its folder."""
    found = []
    for m in INCLUDE.finditer(text):
        header = m.group(1) or m.group(2)
        line = text.count("\n", 0, m.start()) + 1
        if os.path.isabs(header) or "../" in header:
            found.append((path, header, "%s:%d: includes \"%s\": name a header from its folder, never by an "
                          "absolute path or with ../" % (path, line, header)))
            continue
        target = include_target(top, path, header, stems)
        if upward(source, target):
            found.append((path, header, "%s:%d: includes \"%s\": %s may not use %s, which stands above it" %
                          (path, line, header, source, target)))
    return found


def include_problems(top):
    stems = grammar_folders(top)
    found = []
    roots = sorted({folder.split("/")[0] for folder in ORDER})
    for path, text in sources(top, roots, SOURCE_EXTENSIONS):
        source = folder_of_path(path)
        if source:
            found += include_uses(top, path, source, text, stems)
    return without_exceptions("include", found)


def object_folder(relative, stems):
    """The folder of an object file, by its path under the target's object
    folder (src/dal/catalog.cpp.o, generated/sql_grammar.cpp.o)."""
    folder = folder_of_path(relative)
    if folder:
        return folder
    return generated_folder(os.path.basename(relative), stems)


STRONG = set("TDBRGSCI")  # definitions that bind
WEAK = set("WVu")  # copies of an inline function, a template's instance or their statics, any one of which binds


def read_symbols(nm_output):
    """(strong, weak, undefined) sets of one object's nm -P output."""
    strong, weak, undefined = set(), set(), set()
    for line in nm_output.splitlines():
        parts = line.split()
        if len(parts) < 2:
            continue
        name, kind = parts[0], parts[1]
        if kind == "U":
            undefined.add(name)
        elif kind in STRONG:
            strong.add(name)
        elif kind in WEAK:
            weak.add(name)
    return strong, weak, undefined


def objects_of(top, object_dirs, stems):
    """(folder, path shown, object path) of every object in the folders. An
    object of a source no longer in the tree (one moved or taken out since
    the tree was built) is left out."""
    found = []
    for base in object_dirs:
        for directory, _, files in os.walk(base):
            for name in sorted(files):
                if name.endswith(".o"):
                    full = os.path.join(directory, name)
                    relative = os.path.relpath(full, base)
                    generated = relative.startswith("generated/")
                    if generated or os.path.exists(os.path.join(top, relative[:-len(".o")])):
                        found.append((object_folder(relative, stems), relative, full))
    return found


def demangle(names):
    if not names:
        return {}
    out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True).stdout
    return dict(zip(names, out.splitlines()))


def link_problems_of(tables):
    """tables: (folder, path, strong, weak, undefined) per object. The uses
    of a symbol whose folder stands above the object's own: the folder of
    its strong definition, else the lowest folder holding a weak copy."""
    owner, lowest_copy = {}, {}
    for folder, _, strong, weak, _ in tables:
        for name in strong:
            owner.setdefault(name, folder)
        for name in weak:
            if name not in lowest_copy or rank(folder) > rank(lowest_copy[name]):
                lowest_copy[name] = folder
    found = []
    for folder, path, _, _, undefined in tables:
        for name in sorted(undefined):
            target = owner.get(name, lowest_copy.get(name))
            if upward(folder, target):
                found.append((path, name, folder, target))
    return found


def link_problems(top, object_dirs):
    stems = grammar_folders(top)
    tables, unknown = [], []
    objects = []
    for folder, path, full in objects_of(top, object_dirs, stems):
        if folder:
            objects.append((folder, path, full))
        else:
            unknown.append(path)
    lines = {}
    if objects:
        # One nm for all: each line starts with its object's path and ": ".
        nm = subprocess.run(["nm", "-P", "-A"] + [full for _, _, full in objects], capture_output=True, text=True,
                            check=True).stdout
        for line in nm.splitlines():
            full, _, rest = line.partition(": ")
            lines.setdefault(full, []).append(rest)
    for folder, path, full in objects:
        tables.append((folder, path) + read_symbols("\n".join(lines.get(full, []))))
    messages = ["%s: an object of no folder in the order" % path for path in unknown]
    if not tables:
        messages.append("no object files under %s" % " ".join(object_dirs))
    found = link_problems_of(tables)
    names = demangle([name for _, name, _, _ in found])
    uses = []
    for path, name, folder, target in found:
        readable = names.get(name, name)
        source = path[:-len(".o")] if path.endswith(".o") else path
        uses.append((source, readable.split("(")[0], "%s: uses %s (%s): %s may not use %s, which stands above it" %
                     (path, readable, name, folder, target)))
    return messages + without_exceptions("link", uses)


def cmake_problems(top):
    """The order the build compiles the folders' include views by must be
    ORDER."""
    with open(os.path.join(top, CMAKE), encoding="utf-8") as f:
        m = CMAKE_ORDER.search(f.read())
    named = m.group(1).split() if m else []
    if named != ORDER:
        return ["%s sets QVSF_LAYERS to %s; the check's order is %s" % (CMAKE, " ".join(named), " ".join(ORDER))]
    return []


def readme_problems(top):
    """The order src/README.md names must be ORDER."""
    with open(os.path.join(top, README), encoding="utf-8") as f:
        text = f.read()
    start = text.find(README_PARAGRAPH)
    if start < 0:
        return ["%s has no paragraph %s" % (README, README_PARAGRAPH)]
    end = text.find("\n\n", start)
    named = FOLDER_NAME.findall(text[start:end if end >= 0 else len(text)])
    if named != ORDER:
        return ["%s names the order %s; the check's is %s" % (README, " ".join(named), " ".join(ORDER))]
    return []


def self_test(top):
    """The rules catch a use upwards and let downward and own-folder uses be;
    includes of the tree are given the folders they name."""
    ok = True
    stems = grammar_folders(top)
    for including, header, folder in [
        ("src/dataio/sql_print.cpp", "parser/parser.h", "src/parser"),
        ("src/parser/keywords.cpp", "sql_grammar.hpp", "src/parser"),
        ("src/dataio/literal_parse.cpp", "literal_grammar.tab.hpp", "src/dataio"),
        ("src/interface/information_api.cpp", "reported_functions.h", "src/interface"),
        ("src/zrv/sf_ssl.cpp", "support/list.h", "libraries/support"),
        ("libraries/support/diag.cpp", "qvsf/handles.h", "include/qvsf"),
        ("libraries/crypt/scramble.cpp", "crypt/scramble.h", "libraries/crypt"),
    ]:
        got = include_target(top, including, header, stems)
        if got != folder:
            print("self-test: %s's include of %s is read as %s, not %s" % (including, header, got, folder))
            ok = False
    # Every spelling of an upward include is caught, and downward ones pass.
    for text, caught in [
        ('#include "execute/exec.h"\n', True),
        ('#include <execute/exec.h>\n', True),
        ('#  include   <execute/exec.h>\n', True),
        ('#include "../execute/exec.h"\n', True),
        ('#include "../../src/execute/exec.h"\n', True),
        ('#include "../dal/dal.h"\n', True),
        ('#include "%s/src/execute/exec.h"\n' % os.path.abspath(top), True),
        ('#include <%s/src/zrv/zrv.h>\n' % os.path.abspath(top), True),
        ('#include "zrv/zrv.h"\n#include <vector>\n#include <sql.h>\n', False),
        ('#include "dal_internal.h"\n#include <support/list.h>\n', False),
    ]:
        if bool(include_uses(top, "src/dal/lookup.cpp", "src/dal", text, stems)) != caught:
            print("self-test: %r in src/dal is %s" % (text, "let through" if caught else "refused"))
            ok = False
    # (why, objects as (folder, path, strong, weak, undefined), the uses upwards found)
    for why, tables, expected in [
        ("a strong definition above", [
            ("src/dataio", "src/dataio/print.cpp.o", {"print_tree"}, set(), {"is_reserved", "list_first"}),
            ("src/parser", "src/parser/keywords.cpp.o", {"is_reserved"}, set(), {"print_tree"}),
            ("libraries/support", "libraries/support/list.cpp.o", {"list_first"}, set(), set()),
        ], [("src/dataio/print.cpp.o", "is_reserved", "src/dataio", "src/parser")]),
        ("an inline of a higher folder, declared and called with no include", [
            ("src/dal", "src/dal/lookup.cpp.o", set(), set(), {"plain_arithmetic_into"}),
            ("src/evaluate", "src/evaluate/arithmetic.cpp.o", set(), {"plain_arithmetic_into"}, set()),
            ("src/execute", "src/execute/exec.cpp.o", set(), {"plain_arithmetic_into"}, set()),
        ], [("src/dal/lookup.cpp.o", "plain_arithmetic_into", "src/dal", "src/evaluate")]),
        ("an inline of a lower folder, copied above and below the caller", [
            ("src/execute", "src/execute/exec.cpp.o", set(), {"list_next"}, set()),
            ("src/dal", "src/dal/lookup.cpp.o", set(), set(), {"list_next"}),
            ("libraries/support", "libraries/support/list.cpp.o", set(), {"list_next"}, set()),
        ], []),
    ]:
        got = link_problems_of(tables)
        if got != expected:
            print("self-test: %s: the link rule finds %s, not %s" % (why, got, expected))
            ok = False
    symbols = read_symbols("f T 0 4\ng U\nh W 0 4\nv V 0 8\nd D 0 4\ns u 0 8\n")
    if symbols != ({"f", "d"}, {"h", "v", "s"}, {"g"}):
        print("self-test: nm lines read as %s strong, %s weak, %s undefined" % symbols)
        ok = False
    stems = {"sql_grammar": "src/parser", "literal_grammar": "src/dataio"}
    if (object_folder("generated/sql_grammar.cpp.o", stems) != "src/parser" or
            object_folder("generated/literal_grammar.tab.cpp.o", stems) != "src/dataio" or
            object_folder("src/library.cpp.o", stems) != TOP_FILES_FOLDER):
        print("self-test: generated objects or the library's own unit are given the wrong folder")
        ok = False
    if not upward("src/dataio", "src/parser") or upward("src/parser", "src/dataio") or upward("src/dal", "src/dal"):
        print("self-test: the order is not read top to bottom")
        ok = False
    return ok


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in ("includes", "links"):
        print(__doc__)
        return 2
    top = sys.argv[2]
    if not self_test(top):
        return 1
    problems = readme_problems(top) + cmake_problems(top)
    if sys.argv[1] == "includes":
        problems += include_problems(top)
    else:
        if len(sys.argv) < 4:
            print(__doc__)
            return 2
        problems += link_problems(top, sys.argv[3:])
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
