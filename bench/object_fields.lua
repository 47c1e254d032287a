-- object_fields: two million field updates through table fields
local o = {n = 0}
for _ = 1, 2000000 do
    o.n = o.n + 1
end
print(o.n)
