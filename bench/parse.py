# parse: counting matches and splitting a 10 MB text with rules
import re

line = "alpha,beta;gamma delta,42\n"
text = line * 403300
hits = len(re.findall("beta", text))
fields = 0
for row in re.finditer("([^\n]*)\n", text):
    fields += len(re.split("[,;]", row.group(1)))
print(hits, fields)
