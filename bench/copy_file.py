# copy_file: a 100 MB file read whole and written whole
import sys
with open(sys.argv[1], "rb") as f:
    data = f.read()
with open(sys.argv[2], "wb") as f:
    f.write(data)
print(len(data))
