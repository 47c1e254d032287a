# count_loop: a ten-million-step counting loop
s = 0
for i in range(1, 10000001):
    s = s + 1
print(s)
