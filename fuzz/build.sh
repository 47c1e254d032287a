#!/bin/sh
# Builds the fuzz targets with clang's libFuzzer, outside the CMake build:
#   fuzz/build.sh, then  fuzz/out/scan_fuzz -max_total_time=600 /tmp/work-corpus fuzz/corpus/scan
# (the first corpus directory receives new inputs: keep it out of the seed corpus)
set -e
# The index headers that the packer generates come from the CMake build (build/generated).
cd "$(dirname "$0")/.."
out=fuzz/out
mkdir -p "$out"
# clang does not define GCC's __SANITIZE_ADDRESS__, which tells the interpreter
# thread to leave the signal stack to the sanitizer.
flags="-std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -D__SANITIZE_ADDRESS__=1"
flags="$flags -Isrc -Itests -Ibuild/generated"
runtime=$(find src -name '*.cpp' ! -path src/main.cpp | sort)  # every subsystem, as the executable links them
clang++ $flags fuzz/scan_fuzz.cpp $runtime -lz -lcrypto -lpthread -o "$out/scan_fuzz"
echo "built $out/scan_fuzz"
