"""desktop_folder: 1,000 icons (a 48x48 image over a name wrapped at 70) in rows on a scrolled canvas in a 640x480 window, five rounds."""
import tkinter

root = tkinter.Tk()
root.withdraw()
image = tkinter.PhotoImage(width=48, height=48)
names = sorted(f"Script {i}" for i in range(1, 1001))
for _ in range(5):
    window = tkinter.Toplevel(root)
    window.geometry("640x480")
    canvas = tkinter.Canvas(window, width=524, height=388)
    scrollbar = tkinter.Scrollbar(window, orient="vertical", command=canvas.yview)
    canvas.configure(yscrollcommand=scrollbar.set)
    scrollbar.pack(side="right", fill="y")
    canvas.pack(side="left", fill="both", expand=True)
    inner = tkinter.Frame(canvas)
    canvas.create_window((0, 0), window=inner, anchor="nw")
    frames = []
    for i, name in enumerate(names):
        frame = tkinter.Frame(inner, width=70)
        tkinter.Label(frame, image=image).pack()
        tkinter.Label(frame, text=name, wraplength=70).pack()
        frame.grid(row=i // 7, column=i % 7, padx=3, pady=3)
        frames.append(frame)
    window.update_idletasks()
    canvas.configure(scrollregion=canvas.bbox("all"))
    window.destroy()
root.destroy()
print(len(frames))
