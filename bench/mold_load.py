# mold_load: repr and literal_eval of a 100,000-value nested list
import ast
b = []
for i in range(1, 10001):
    b.append([i, "text", 1.5, "word", [1, 2, 3, 4]])
text = repr(b)
print(len(ast.literal_eval(text)))
