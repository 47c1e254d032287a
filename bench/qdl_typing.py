"""qdl_typing: 1,000 keys typed in the middle of a 20 KB Text 400x150 and 1,000 at an Entry's tail, each shown."""
import tkinter

root = tkinter.Tk()
area = tkinter.Text(root, width=400, height=150)
area.place(x=0, y=0, width=400, height=150)
field = tkinter.Entry(root)
field.place(x=0, y=160, width=200, height=24)
root.geometry("420x200")
area.insert("1.0", "lorem ipsum dolor sit amet, " * 732)
root.update()
area.mark_set("insert", "1.9999")
for _ in range(1000):
    area.insert("insert", "x")
    root.update_idletasks()
for _ in range(1000):
    field.insert("end", "x")
    root.update_idletasks()
print(len(area.get("1.0", "end-1c")), len(field.get()))
root.destroy()
