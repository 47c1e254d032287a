#!/bin/sh
# Builds the fuzz targets with clang's libFuzzer, outside the CMake build:
#   fuzz/build.sh, then  fuzz/out/scan_fuzz -max_total_time=600 /tmp/work-corpus fuzz/corpus/scan
# (the first corpus directory receives new inputs: keep it out of the seed corpus)
set -e
# The index headers that the packer generates come from the CMake build (build/generated).
cd "$(dirname "$0")/.."
out=fuzz/out
mkdir -p "$out"
flags="-std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -Isrc -Ibuild/generated"
runtime=$(find src/runtime src/platform -name '*.cpp' | sort)
clang++ $flags fuzz/scan_fuzz.cpp $runtime -lz -lcrypto -lpthread -o "$out/scan_fuzz"
echo "built $out/scan_fuzz"
