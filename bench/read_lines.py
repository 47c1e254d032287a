# read_lines: a 100 MB text read line by line
import sys
lines = chars = 0
with open(sys.argv[1]) as f:
    for line in f:
        lines += 1
        chars += len(line) - (1 if line.endswith("\n") else 0)
print(lines, chars)
