# log_parse: a 1,000,000-line access log read line by line, each line taken apart with a compiled re
import re
import sys
line_form = re.compile(r'(\S+) - - \[([^]]*)\] "(\S+) (\S+) ([^"]*)" (\d+) (\d+|-)')
by_status = {}
by_path = {}
with open(sys.argv[1]) as f:
    for line in f:
        match = line_form.match(line)
        if match:
            address, date, method, path, protocol, status, size = match.groups()
            by_status[status] = by_status.get(status, 0) + 1
            by_path[path] = by_path.get(path, 0) + (0 if size == "-" else int(size))
for status in sorted(by_status):
    print(status, by_status[status])
for path in sorted(by_path):
    print(path, by_path[path])
