-- sort: one million integers
local b = {}
local x = 1
for i = 1, 1000000 do
    x = (x * 75 + 74) % 65537
    b[i] = x
end
table.sort(b)
print(string.format("%d %d %d %d", b[1], b[500000], b[#b], #b))
