-- mold_load: serialise and load of a 100,000-value nested table
local b = {}
for i = 1, 10000 do
    b[#b + 1] = {i, "text", 1.5, "word", {1, 2, 3, 4}}
end
local parts = {}
local function mold(v)
    if type(v) == "table" then
        parts[#parts + 1] = "{"
        for k, x in ipairs(v) do
            if k > 1 then parts[#parts + 1] = "," end
            mold(x)
        end
        parts[#parts + 1] = "}"
    elseif type(v) == "string" then
        parts[#parts + 1] = string.format("%q", v)
    else
        parts[#parts + 1] = tostring(v)
    end
end
mold(b)
local text = table.concat(parts)
print(#load("return " .. text)())
