# word_count: the 20 most frequent words of a 5 MB text, split with a regular expression and counted
import re
import sys
from collections import Counter
with open(sys.argv[1]) as f:
    counts = Counter(re.findall(r"[A-Za-z]+", f.read()))
for word, n in counts.most_common(20):
    print(word, n)
