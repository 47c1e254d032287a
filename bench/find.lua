-- find: searching a ten-megabyte string
local s = string.rep("abcdefghi ", 1000000) .. "needle"
local last = 0
local i = 0
while true do
    i = string.find(s, "i a", i + 1, true)
    if not i then break end
    last = i
end
print(string.format("%d %s %d", (string.find(s, "needle", 1, true)), tostring(string.find(s, "ihg", 1, true) == nil), last))
