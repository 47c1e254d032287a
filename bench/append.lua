-- append: one million values at the tail of a block
local b = {}
for i = 1, 1000000 do
    b[#b + 1] = i
end
print(string.format("%d %d", #b, b[#b]))
