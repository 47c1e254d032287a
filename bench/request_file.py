"""request_file: a ttk.Treeview of a folder's 5,000 files (name, size, date, time) read from os.scandir when it
opens and sorted by name, then Newest, then By Name again, shown each time, five rounds."""
import os
import random
import tempfile
import time
import tkinter
from tkinter import ttk

folder = os.path.join(tempfile.gettempdir(), f"python_request_file_{random.randrange(1000000)}")
os.makedirs(folder)
for i in range(1, 5001):
    open(os.path.join(folder, f"file{i}.txt"), "w").close()


def read_rows():
    found = []
    with os.scandir(folder) as entries:
        for entry in entries:
            if entry.is_dir():
                continue
            info = entry.stat()
            found.append((entry.name, info.st_size, info.st_mtime))
    return found


def show(tree, rows, order):
    if order == "Newest":
        rows.sort(key=lambda row: row[2], reverse=True)
    else:
        rows.sort(key=lambda row: row[0].lower())
    tree.delete(*tree.get_children())
    for name, size, mtime in rows:
        stamp = time.localtime(mtime)
        tree.insert("", "end", values=(name, size, time.strftime("%d-%b-%Y", stamp), time.strftime("%H:%M", stamp)))
    tree.update_idletasks()
    return tree.item(tree.get_children()[0], "values")[0]


root = tkinter.Tk()
root.withdraw()
firsts = []
start = time.perf_counter()
for _ in range(5):
    window = tkinter.Toplevel(root)
    tree = ttk.Treeview(window, columns=("name", "size", "date", "time"), show="headings", height=15)
    tree.pack()
    rows = read_rows()
    for order in ("By Name", "Newest", "By Name"):
        first = show(tree, rows, order)
    firsts.append(first)
    window.destroy()
print("inner", time.perf_counter() - start)
root.destroy()
print(len(firsts), firsts[0])
for name in os.listdir(folder):
    os.remove(os.path.join(folder, name))
os.rmdir(folder)
