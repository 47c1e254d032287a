-- copy_file: a 100 MB file read whole and written whole
local f = assert(io.open(arg[1], "rb"))
local data = f:read("a")
f:close()
local out = assert(io.open(arg[2], "wb"))
out:write(data)
out:close()
print(#data)
