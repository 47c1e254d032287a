# hash_build: 80,000 pairs put into a dict one at a time, then each looked up
h = {}
for i in range(1, 80001):
    h["key" + str(i)] = i
found = 0
for i in range(1, 80001):
    if h["key" + str(i)] == i:
        found += 1
print(2 * len(h), found)
