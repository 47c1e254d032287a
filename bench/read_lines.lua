-- read_lines: a 100 MB text read line by line
local lines, chars = 0, 0
for line in io.lines(arg[1]) do
  lines = lines + 1
  chars = chars + #line
end
print(lines .. " " .. chars)
