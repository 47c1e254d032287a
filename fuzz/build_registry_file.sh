#!/usr/bin/env bash
# Builds the registry file fuzz target: fuzz/out/registry_file_fuzz. The
# store's file format needs nothing but its own source, so only that is built.
# Run it on its seed corpus:
#   fuzz/out/registry_file_fuzz -max_total_time=300 fuzz/out/corpus-registry_file fuzz/corpus/registry_file
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$top/fuzz/out/corpus-registry_file"
clang++ -std=c++20 -g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$top/src" "$top/src/platform/registry_store.cpp" "$top/fuzz/registry_file_fuzz.cpp" \
    -o "$top/fuzz/out/registry_file_fuzz"
echo "built $top/fuzz/out/registry_file_fuzz"
