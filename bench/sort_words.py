# sort_words: the words of a 5 MB English-like text sorted without case
import sys
with open(sys.argv[1]) as f:
    words = f.read().split()
words = sorted(words, key=str.lower)
print(len(words), words[0], words[999], words[384999], words[-1])
