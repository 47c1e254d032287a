# find: searching a ten-megabyte string
s = "abcdefghi " * 1000000 + "needle"
print(s.find("needle") + 1, "true" if s.find("ihg") < 0 else "false", s.rfind("i a") + 1)
