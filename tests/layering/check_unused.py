#!/usr/bin/env python3
"""Functions nothing in the library calls. Links the driver's archives once
more, as the shared library is linked but keeping only what its exported
functions reach (--gc-sections over objects compiled with
-ffunction-sections), and lists every global function the linker drops: a
function no exported entry point, no callback-table slot and no driver link
reaches, however it is reached in tests. Fails on any not in ENTRY_POINTS.

A function stored in a driver link slot is kept by the linker whether or
not anything calls through the slot, so the slots are read from the
sources: a slot counts as used only when some source reads it to call it
(link->Open(...), &DriverLink::FetchRow, l->Tables handed on), and a slot
that is filled and never read fails.

  check_unused.py CXX TOP ARCHIVE... -- LINK_ARGUMENT...

TOP is the source tree: its src/exports.map, include/qvsf/driver.h and the
sources of src/ and libraries/ are read.

Functions local to their file (static, or in an anonymous namespace) are
the compiler's to report (-Wunused-function); the generated grammars and
scanners are not ours.
"""
import os
import re
import subprocess
import sys
import tempfile

from tree_sources import sources

# Reached from outside the library's own calls, each with its reason. Keep
# this list short: a function that only a test calls goes, unless the test
# checks through it a rule the library applies by another path.
ENTRY_POINTS = {
    # Hooks of the test build and the benchmarks: they install, observe or
    # steer what an application cannot.
    "add_statement_kind": "the test build adds its recording INSERT statement kind through it",
    "dal_set_default_driver": "the test build installs the in-memory test driver as the default link",
    "large_bytes_mapped_now": "the reply tests count the pages mapped for a reply beside the heap it takes",
    "qv_mem_allocations": "the memory tests count allocations",
    "qv_mem_fail_at": "the memory tests fail the n-th allocation",
    "qv_mem_live_blocks": "the leak tests count live blocks",
    "qv_mem_live_handles": "the leak tests count live memory handles",
    "qvsf_engine_lock_count": "the threaded tests read how many calls hold engine locks",
    "qvsf_join_pieces": "engine_diff reads how many pieces the joins past the work memory cut",
    "qvsf_join_spill_bytes": "engine_bench, engine_diff and the work file and emulator join tests read what the "
                             "joins past the work memory wrote",
    "qvsf_join_spill_value_bytes": "engine_bench reads the bytes of the values in what the spilled joins wrote",
    "qvsf_partial_orders_costed": "engine_bench and the planning tests read the planner's work",
    "qvsf_null_extended_rows": "engine_diff reads how many rows of NULLs the nested loops gave LEFT JOINs",
    "set_calendar_clock": "the test build sets the clock every reading of now takes",
    "set_validation_front": "the test build validates its recording statements ahead of the engine",
    "sf_log_mem_count": "the log tests read the fill of the in-memory log ring",
    "thread_layer_users": "the handle tests read the thread layer's starts",
    "zrv_cache_set_clock": "the query cache tests move the cache's clock",
    # Only tests call these, and each test checks through it a rule the
    # library applies by another path.
    "extract_value": "core_test reads the late-bound literal kinds through it; evaluation resolves them by the "
                     "same resolve_literal",
    "interval_normalise": "interval_long_test checks the carrying of fields through it; arithmetic and CAST carry "
                          "them by the same interval_base_value and interval_from_base",
    "insert_cursor_name": "cursor_names_test registers names through it; SQLSetCursorName and the generated names "
                          "go through the same insert_entry",
    "log_message": "trace_test checks the trace's format directives through it; the call trace formats by the same "
                   "format_line",
    "process_xml_string": "methods_test checks XML escaping through it; every request escapes by the same escaped()",
    "sf_sprintf": "format_test checks the transport's formatter through it; the log and the fault texts format by "
                  "the same sf_vsprintf_masked",
    "sf_vsprintf": "as sf_sprintf",
}

GENERATED = re.compile(r"(sql_grammar|sql_scanner|literal_grammar\.tab|literal_scanner)\.cpp\.o$")
REMOVED = re.compile(r"removing unused section '\.text\.(?:unlikely\.|hot\.|startup\.|exit\.)?([^']+)' in file "
                     r"'[^(']*\(([^)]+)\)'")


def demangle(names):
    if not names:
        return {}
    out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True, check=True).stdout
    return dict(zip(names, out.splitlines()))


def unused(linker_lines):
    """{readable name without parameters: object} of the global functions
    the linker dropped."""
    found = {}
    for line in linker_lines.splitlines():
        m = REMOVED.search(line)
        if not m or GENERATED.search(m.group(2)):
            continue
        found.setdefault(m.group(1), m.group(2))
    names = demangle(sorted(found))
    result = {}
    for mangled, obj in found.items():
        readable = names.get(mangled, mangled)
        if "(anonymous namespace)" in readable or "[" in mangled:
            continue
        result.setdefault(readable.split("(")[0], obj)
    return result


DRIVER_HEADER = "include/qvsf/driver.h"
SLOT_FOLDERS = ("src", "libraries")
SOURCE_EXTENSIONS = (".c", ".cpp", ".h", ".inc", ".y", ".l")
DRIVER_LINK = re.compile(r"struct DriverLink \{(.*?)\n\};", re.DOTALL)
SLOT = re.compile(r"^\s*Driver\w+Fn\s+(\w+);", re.MULTILINE)


def slots_of(header_text):
    """The slot names of struct DriverLink, in order."""
    m = DRIVER_LINK.search(header_text)
    return SLOT.findall(m.group(1)) if m else []


def slot_uses(text, slots):
    """{slot: (filled, called)} for the slots text names: filled when it is
    assigned (link->Grant = ...), called when it is read any other way."""
    uses = {}
    for slot in slots:
        filled = re.search(r"(?:->|\.)%s\s*=(?!=)" % slot, text) is not None
        called = re.search(r"(?:->|\.|DriverLink::)%s\b(?!\s*=(?!=))" % slot, text) is not None
        if filled or called:
            uses[slot] = (filled, called)
    return uses


def slot_problems(top):
    """A message for each slot some source fills and none calls."""
    with open(os.path.join(top, DRIVER_HEADER), encoding="utf-8") as f:
        slots = slots_of(f.read())
    if not slots:
        return ["%s: no slots read from struct DriverLink" % DRIVER_HEADER]
    fillers, called = {}, set()
    for path, text in sources(top, SLOT_FOLDERS, SOURCE_EXTENSIONS):
        for slot, (fill, call) in slot_uses(text, slots).items():
            if fill:
                fillers.setdefault(slot, []).append(path)
            if call:
                called.add(slot)
    return ["the driver link slot %s is filled (%s) but nothing calls it" % (slot, ", ".join(fillers[slot]))
            for slot in slots if slot in fillers and slot not in called]


def self_test():
    """Slot fills and calls are told apart in every form the sources use."""
    ok = True
    header = "struct DriverLink {\n    int32_t n;\n    DriverOpenFn Open;\n    DriverReservedFn reserved42;\n};\n"
    if slots_of(header) != ["Open", "reserved42"]:
        print("self-test: the slots of %r are read as %s" % (header, slots_of(header)))
        ok = False
    for text, expected in [
        ("    link->Grant = ZRVGrant;\n", (True, False)),
        ("    link->Tables = [](void *it) { return 0; };\n", (True, False)),
        ("    rc = link->Open(dh, connection);\n", (False, True)),
        ("    return dal_call_link(it, index, &DriverLink::FetchRow, table);\n", (False, True)),
        ("        return ask(l->Tables, d, c.text);\n", (False, True)),
        ("    if (link.Prepare == nullptr) return DAL_SUCCESS;\n", (False, True)),
    ]:
        got = slot_uses(text, ["Grant", "Tables", "Open", "FetchRow", "Prepare"])
        if list(got.values()) != [expected]:
            print("self-test: %r is read as %s, not %s" % (text, got, expected))
            ok = False
    return ok


def main():
    if "--" not in sys.argv or len(sys.argv) < 5:
        print(__doc__)
        return 2
    if not self_test():
        return 1
    split = sys.argv.index("--")
    cxx, top, archives = sys.argv[1], sys.argv[2], sys.argv[3:split]
    exports = os.path.join(top, "src", "exports.map")
    with tempfile.TemporaryDirectory() as work:
        link = subprocess.run([cxx, "-shared", "-o", work + "/reach.so", "-Wl,--whole-archive"] + archives +
                              ["-Wl,--no-whole-archive", "-Wl,--version-script=" + exports, "-Wl,--gc-sections",
                               "-Wl,--print-gc-sections"] + sys.argv[split + 1:], capture_output=True, text=True)
    if link.returncode != 0:
        print(link.stderr)
        return 1
    dropped = unused(link.stderr)
    problems = ["%s (%s): nothing in the library calls it" % (name, obj)
                for name, obj in sorted(dropped.items()) if name not in ENTRY_POINTS]
    problems += ["%s is listed as an entry point but the library now reaches it: take it out" % name
                 for name in sorted(ENTRY_POINTS) if name not in dropped]
    problems += slot_problems(top)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
