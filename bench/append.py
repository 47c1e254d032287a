# append: one million values at the tail of a block
b = []
for i in range(1, 1000001):
    b.append(i)
print(len(b), b[-1])
