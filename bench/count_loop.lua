-- count_loop: a ten-million-step counting loop
local s = 0
for i = 1, 10000000 do
    s = s + 1
end
print(s)
