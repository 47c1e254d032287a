# ffi_sort: C sorts 100,000 ints with a script comparator
import ctypes
import pathlib

lib = ctypes.CDLL(str(pathlib.Path(__file__).resolve().parent.parent / "build" / "libffitest.so"))
Comparator = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_int, ctypes.c_int)
lib.ffi_fill_random.argtypes = [ctypes.POINTER(ctypes.c_int), ctypes.c_int, ctypes.c_int]
lib.ffi_int_at.argtypes = [ctypes.POINTER(ctypes.c_int), ctypes.c_int]
lib.ffi_int_at.restype = ctypes.c_int
lib.ffi_sort.argtypes = [ctypes.POINTER(ctypes.c_int), ctypes.c_int, Comparator]
n = 100000
data = (ctypes.c_int * n)()
lib.ffi_fill_random(data, n, 1)
compare = Comparator(lambda a, b: a - b)
lib.ffi_sort(data, n, compare)
print(lib.ffi_int_at(data, 0), lib.ffi_int_at(data, 50000), lib.ffi_int_at(data, 99999))
