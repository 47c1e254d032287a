# call_capture: 64 MB of a child's output captured into a binary
import subprocess

out = subprocess.run(["head", "-c", "67108864", "/dev/zero"], stdout=subprocess.PIPE).stdout
print(len(out))
