# replace: every occurrence in a ten-megabyte string, by a longer text
s = "the quick brown fox jumps over the lazy dog\n" * 227272
s = s.replace("fox", "lynxes")
print(len(s), s[16:22])
