-- strings: two million appends of a text, one million of integers, then a sort
local parts = {}
for i = 1, 2000000 do
    parts[i] = "ab"
end
local s = table.concat(parts)
local b = {}
for i = 1, 1000000 do
    b[i] = i * 613 % 1000003
end
table.sort(b)
print(string.format("%d %d %d", #s, b[1], b[#b]))
