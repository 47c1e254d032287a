# stdin_filter: the lines holding a word, of 50 MB read from a pipe
import sys
for line in sys.stdin:
    if "error" in line:
        sys.stdout.write(line)
