for i in range(1, 200001):
    print(i)
