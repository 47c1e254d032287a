#!/usr/bin/env bash
# Builds the FastCGI record and pair parser fuzz target: fuzz/out/fastcgi_fuzz.
# The wire forms need nothing but their own source, so only that is built.
# Run it on its seed corpus:
#   fuzz/out/fastcgi_fuzz -max_total_time=600 fuzz/out/corpus-fastcgi fuzz/corpus/fastcgi
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$top/fuzz/out/corpus-fastcgi"
clang++ -std=c++20 -g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$top/src" "$top/src/host/devices/fastcgi_records.cpp" "$top/fuzz/fastcgi_fuzz.cpp" \
    -o "$top/fuzz/out/fastcgi_fuzz"
echo "built $top/fuzz/out/fastcgi_fuzz"
