-- One process is listener, client and server: 100 MB go through the
-- loopback and back in 32,000-byte steps, then 1,000 connections are made,
-- taken and closed. Needs LuaSocket (lua-socket).
local socket = require("socket")

local listener = assert(socket.bind("127.0.0.1", 0))
local host, port = listener:getsockname()
local client = assert(socket.connect(host, port))
local server = assert(listener:accept())
-- LuaSocket sends in pieces of 8 KB; without this the last piece of each
-- step would wait for the peer's delayed acknowledgement.
client:setoption("tcp-nodelay", true)
server:setoption("tcp-nodelay", true)
local chunk = string.rep("\90", 32000)
local total = 0
for _ = 1, 3125 do
  assert(client:send(chunk))
  local got = assert(server:receive(32000))
  assert(server:send(got))
  local back = assert(client:receive(32000))
  total = total + #back
end
client:close()
server:close()
for _ = 1, 1000 do
  client = assert(socket.connect(host, port))
  server = assert(listener:accept())
  client:close()
  server:close()
end
listener:close()
print(total .. " " .. 1000)
