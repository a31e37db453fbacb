# Runs php_cut_values.php against an emulator instance of its own whose org
# adds the Cut__c object, within a time limit (a read that never ends is a
# failure, not a hang). Arguments: the driver library, the emulator's env
# file, the Cut__c object file, the PHP interpreter, the PHP program.
import subprocess
import sys

from sfemu_client import Instance, read_env

library, env_file, object_file, php, program = sys.argv[1:6]
instance = Instance(read_env(env_file), [object_file])
try:
    run = subprocess.run([php, program, instance.connection_text(library)], capture_output=True, text=True,
                         timeout=120)
finally:
    instance.end()
sys.stdout.write(run.stdout)
sys.stderr.write(run.stderr)
sys.exit(run.returncode)
