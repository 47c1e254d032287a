-- 32 MB read whole, as binary, in passive mode from pyftpdlib; the port is
-- the first argument.
local ftp = require("socket.ftp")
local ltn12 = require("ltn12")
local chunks = {}
local ok, err = ftp.get({
    host = "127.0.0.1", port = tonumber(arg[1]), user = "u", password = "Secret-Walnut-42",
    path = "bench.bin", type = "i", sink = ltn12.sink.table(chunks),
})
if not ok then error(err) end
print(#table.concat(chunks))
