-- appends: two million appends to a string buffer and to a table
local s = {}
local b = {}
for i = 1, 1000000 do
    s[#s + 1] = "x"
    b[#b + 1] = i
end
print(#table.concat(s) .. " " .. #b)
