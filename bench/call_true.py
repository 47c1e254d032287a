# call_true: 500 programs started and waited for
import subprocess

n = 0
for _ in range(500):
    n += subprocess.run(["true"]).returncode
print(n)
