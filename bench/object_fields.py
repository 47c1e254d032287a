# object_fields: two million field updates through attributes
class O:
    def __init__(self):
        self.n = 0

o = O()
for _ in range(2000000):
    o.n = o.n + 1
print(o.n)
