# ffi_call: a million calls of a two-int C function
import ctypes
import pathlib

lib = ctypes.CDLL(str(pathlib.Path(__file__).resolve().parent.parent / "build" / "libffitest.so"))
add = lib.ffi_add
add.argtypes = [ctypes.c_int, ctypes.c_int]
add.restype = ctypes.c_int
s = 0
for _ in range(1000000):
    s = add(s, 1)
print(s)
