# What the benchmark scripts against the emulator share: the emulator's
# client (tests/common/sfemu_client.py: its env file, control API and the
# driver's connection through pyodbc), the sample org a benchmark's own org
# starts from, and the RESULT line that scripts/bench.sh gathers (the
# fields of bench/result_line.h).
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "common"))
from sfemu_client import connect, connection_text, control, read_env  # noqa: E402,F401

SAMPLE_ORG = os.path.join(HERE, "..", "tools", "sfemu", "orgs", "sample")


def result(workload, unit, ours, peer, theirs, ratio, target):
    # One RESULT line: figures as print_result writes them (%.4g, the ratio
    # %.2f); a figure given as text is written as it stands.
    def figure(value, form):
        return value if isinstance(value, str) else form % value
    print("RESULT\t%s\t%s\t%s\t%s\t%s\t%s\t%s" %
          (workload, unit, figure(ours, "%.4g"), peer, figure(theirs, "%.4g"), figure(ratio, "%.2f"), target),
          flush=True)


def finish(failed):
    # The load the figures were taken under, then the failures: exit 1 when
    # there are any.
    print("load average %s" % " ".join(open("/proc/loadavg").read().split()[:3]))
    if failed:
        print("\n".join(failed))
        raise SystemExit(1)
