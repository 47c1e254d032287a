# stream_file: a 1 GiB file read in 1 MiB chunks, each a new bytes object
import sys
total = 0
with open(sys.argv[1], "rb", buffering=0) as f:
    while True:
        chunk = f.read(1 << 20)
        if not chunk:
            break
        total += len(chunk)
print(total)
