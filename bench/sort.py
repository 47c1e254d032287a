# sort: one million integers
b = []
x = 1
for _ in range(1000000):
    x = (x * 75 + 74) % 65537
    b.append(x)
b.sort()
print(b[0], b[499999], b[-1], len(b))
