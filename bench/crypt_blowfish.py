# The same bytes through `openssl enc` (bf-cbc), from a file to a file.
import os
import subprocess
import tempfile

chunk = bytes.fromhex("0123456789ABCDEF") * 131072
with tempfile.TemporaryDirectory(dir="/dev/shm" if os.path.isdir("/dev/shm") else None) as d:
    source, target = os.path.join(d, "in"), os.path.join(d, "out")
    with open(source, "wb") as f:
        for _ in range(256):
            f.write(chunk)
    subprocess.run(["openssl", "enc", "-provider", "legacy", "-provider", "default", "-bf-cbc", "-nopad",
                    "-K", "000102030405060708090A0B0C0D0E0F", "-iv", "0F0E0D0C0B0A0908",
                    "-in", source, "-out", target], check=True)
    with open(target, "rb") as f:
        f.seek(-16, 2)
        print(f.read().hex().upper())
