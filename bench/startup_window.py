"""startup_window: start-up, then one small window laid out, shown and closed."""
import tkinter

root = tkinter.Tk()
root.withdraw()
window = tkinter.Toplevel(root)
widgets = [tkinter.Label(window, text="Hello"), tkinter.Button(window, text="OK"), tkinter.Entry(window)]
for widget in widgets:
    widget.pack()
window.update()
window.destroy()
root.destroy()
print(len(widgets))
