# strings: two million appends of a text, one million of integers, then a sort
parts = []
for _ in range(2000000):
    parts.append("ab")
s = "".join(parts)
b = []
for i in range(1, 1000001):
    b.append(i * 613 % 1000003)
b.sort()
print(len(s), b[0], b[-1])
