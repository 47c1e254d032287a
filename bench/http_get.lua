-- 32 MB read whole, as binary, from Python's http.server; the port is the
-- first argument.
local http = require("socket.http")
local body = http.request("http://127.0.0.1:" .. arg[1] .. "/bench.bin")
print(#body)
