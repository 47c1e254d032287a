# appends: two million appends to a string and to a list
s = []
b = []
for i in range(1, 1000001):
    s.append("x")
    b.append(i)
print(len("".join(s)), len(b))
