# What the benchmark scripts against the emulator share: the env file that
# tools/sfemu/start.sh writes, the emulator's control API, the connection
# to the driver under test through pyodbc, and the RESULT line that
# scripts/bench.sh gathers (the fields of bench/result_line.h).
import json
import os
import urllib.request

# The emulator's sample org, which a benchmark's own org starts from.
SAMPLE_ORG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "sfemu", "orgs", "sample")


def read_env(path):
    # The KEY=VALUE lines of the emulator's env file.
    with open(path) as lines:
        return dict(line.rstrip("\n").split("=", 1) for line in lines if "=" in line)


def control(method, route, env, body=None):
    # The emulator's control API (its JSON answer); `body` is sent as JSON.
    data = json.dumps(body).encode() if body is not None else None
    request = urllib.request.Request("http://127.0.0.1:%s%s" % (env["SFEMU_CONTROL_PORT"], route), data=data,
                                     method=method, headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request) as answer:
        return json.loads(answer.read().decode())


def connection_text(library, env, extra=""):
    # The driver library named in DRIVER=, logged in to the emulator's
    # instance as its user, with `extra` keywords.
    return ("DRIVER={%s};uri=%s;cert=%s;UID=%s;PWD=%s;token=%s;%s" %
            (library, env["SFEMU_LOGIN_URL"], env["SFEMU_CA_FILE"], env["SFEMU_USER"], env["SFEMU_PASSWORD"],
             env["SFEMU_TOKEN"], extra))


def connect(text):
    import pyodbc
    return pyodbc.connect(text, autocommit=True)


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
