-- parse: counting matches and splitting a 10 MB text with rules
local line = "alpha,beta;gamma delta,42\n"
local text = string.rep(line, 403300)
local hits = 0
for _ in text:gmatch("beta") do hits = hits + 1 end
local fields = 0
for row in text:gmatch("([^\n]*)\n") do
    for _ in row:gmatch("[^,;]+") do fields = fields + 1 end
end
print(hits .. " " .. fields)
