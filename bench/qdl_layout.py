"""qdl_layout: a window of 1,000 widgets (500 labelled buttons, 500 entries, 20 to a row) built, shown and closed, five rounds."""
import tkinter

root = tkinter.Tk()
root.withdraw()
for _ in range(5):
    window = tkinter.Toplevel(root)
    widgets = []
    for i in range(1, 1001):
        if i % 2:
            widget = tkinter.Button(window, text=f"Button {i}")
        else:
            widget = tkinter.Entry(window, width=15)
        row, column = divmod(i - 1, 20)
        widget.grid(row=row, column=column)
        widgets.append(widget)
    window.update()
    window.destroy()
root.destroy()
print(len(widgets))
