# read_dir: a directory of 100,000 files listed, directories marked
import os
import sys
files = dirs = 0
with os.scandir(sys.argv[1]) as entries:
    for entry in entries:
        if entry.is_dir():
            dirs += 1
        else:
            files += 1
print(files, dirs)
