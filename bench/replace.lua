-- replace: every occurrence in a ten-megabyte string, by a longer text
local s = string.rep("the quick brown fox jumps over the lazy dog\n", 227272)
s = string.gsub(s, "fox", "lynxes")
print(string.format("%d %s", #s, string.sub(s, 17, 22)))
