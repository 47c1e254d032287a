-- The same bytes through `openssl enc` (bf-cbc), from a file to a file.
local chunk = string.rep(string.char(0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF), 131072)
local base = os.tmpname()
local source, target = base .. ".in", base .. ".out"
local f = assert(io.open(source, "wb"))
for _ = 1, 256 do f:write(chunk) end
f:close()
assert(os.execute("openssl enc -provider legacy -provider default -bf-cbc -nopad" ..
    " -K 000102030405060708090A0B0C0D0E0F -iv 0F0E0D0C0B0A0908" ..
    " -in " .. source .. " -out " .. target))
f = assert(io.open(target, "rb"))
f:seek("end", -16)
local last = f:read(16)
f:close()
os.remove(source)
os.remove(target)
os.remove(base)
print((last:gsub(".", function(c) return string.format("%02X", c:byte()) end)))
