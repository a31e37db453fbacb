# What a Python script needs of the local Salesforce emulator, as
# sfemu_client.h gives a C++ test: the env file that tools/sfemu/start.sh
# writes, one exchange with its control API, and the connection string that
# logs in to it with the driver library named in DRIVER=. The pyodbc tests
# find it on PYTHONPATH; the benchmarks through bench/bench_common.py.
import json
import urllib.request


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


def connection_text(library, env, extra="", login_url=None):
    # The driver library, logged in as the emulator's user to the shared
    # instance (or the one at `login_url`), with `extra` keywords.
    return ("DRIVER={%s};uri=%s;cert=%s;UID=%s;PWD=%s;token=%s;%s" %
            (library, login_url or env["SFEMU_LOGIN_URL"], env["SFEMU_CA_FILE"], env["SFEMU_USER"],
             env["SFEMU_PASSWORD"], env["SFEMU_TOKEN"], extra))


def connect(text):
    import pyodbc
    return pyodbc.connect(text, autocommit=True)


class Instance:
    # An emulator instance of its own over a copy of the sample org with the
    # object files `objects` added; `connection_text` logs in to it. end()
    # ends it and removes the copy.
    def __init__(self, env, objects):
        import os
        import shutil
        import tempfile
        sample = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "sfemu", "orgs",
                              "sample")
        self.env = env
        self.folder = tempfile.mkdtemp(prefix="qvsf-org-")
        shutil.copytree(sample, self.folder, dirs_exist_ok=True)
        for path in objects:
            shutil.copy(path, os.path.join(self.folder, "objects"))
        made = control("POST", "/instances", env, {"org": self.folder})
        self.id = made["id"]
        self.login_url = "https://127.0.0.1:%s/services/Soap/u/27.0" % made["ports"]["main"]

    def connection_text(self, library, extra=""):
        return connection_text(library, self.env, extra, login_url=self.login_url)

    def end(self):
        import shutil
        control("DELETE", "/instances/%s" % self.id, self.env)
        shutil.rmtree(self.folder, ignore_errors=True)
