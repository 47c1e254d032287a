#!/usr/bin/env bash
# Builds the decompress fuzz target with clang's libFuzzer, ASan and UBSan,
# outside the CMake build: fuzz/out/decompress_fuzz.
# Run it on its seed corpus:
#   fuzz/out/decompress_fuzz -max_total_time=300 fuzz/out/corpus-decompress fuzz/corpus/decompress
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out="$top/fuzz/out"
objs="$out/obj-decompress"
mkdir -p "$objs" "$out/corpus-decompress"

flags=(-std=c++20 -g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined
       -DVANTO_POOL_BYPASS=1 -I"$top/src")

# The runtime and the platform layer under it, without the program's main.
mapfile -t sources < <(find "$top/src/runtime" "$top/src/platform" -name '*.cpp' | sort)
pids=()
list=()
for src in "${sources[@]}" "$top/fuzz/decompress_fuzz.cpp"; do
    obj="$objs/$(echo "${src#"$top"/}" | tr / _).o"
    list+=("$obj")
    if [[ ! -e "$obj" || "$src" -nt "$obj" ]]; then
        clang++ "${flags[@]}" -c "$src" -o "$obj" &
        pids+=($!)
        if (( ${#pids[@]} >= 4 )); then wait "${pids[0]}"; pids=("${pids[@]:1}"); fi
    fi
done
for pid in "${pids[@]}"; do wait "$pid"; done

clang++ -fsanitize=fuzzer,address,undefined "${list[@]}" -lz -lcrypto -lpthread -o "$out/decompress_fuzz"
echo "built $out/decompress_fuzz"
