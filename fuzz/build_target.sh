#!/usr/bin/env bash
# Builds one fuzz target, fuzz/NAME_fuzz.cpp, with clang's libFuzzer, ASan and
# UBSan, outside the CMake build: fuzz/out/NAME_fuzz. Every target links the
# whole program but its main, so the program's objects are compiled once into
# fuzz/out/obj and shared; they are rebuilt when their source, or any header,
# is newer. The index headers and scripts that the packer generates come from
# the CMake build (build/generated; fuzz/build_all.sh makes it when missing).
#   fuzz/build_target.sh parse
#   fuzz/out/parse_fuzz -dict=fuzz/parse.dict -max_total_time=600 fuzz/out/corpus-parse fuzz/corpus/parse
set -euo pipefail
name=${1:?usage: build_target.sh NAME}
top=$(cd "$(dirname "$0")/.." && pwd)
out="$top/fuzz/out"
objs="$out/obj"
jobs=${VANTO_JOBS:-$(nproc)}
[[ -f $top/build/generated/boot_index.h ]] || { echo "no build/generated: run fuzz/build_all.sh or ./run.sh first" >&2; exit 1; }
# A header newer than the objects may change any of them: start afresh.
if [[ -e "$objs/stamp" ]] &&
   [[ -n $(find "$top/src" "$top/tests/support" "$top/fuzz" "$top/build/generated" -name '*.h' -newer "$objs/stamp" -print -quit) ]]; then
    rm -rf "$objs"
fi
mkdir -p "$objs" "$out/corpus-$name"

# The drawing engine's libraries, their headers as system headers as in the CMake build.
graphics_includes=()
for dir in $(pkg-config --cflags-only-I libagg freetype2 fontconfig); do graphics_includes+=(-isystem "${dir#-I}"); done
flags=(-std=c++20 -g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined
       -fno-sanitize-recover=undefined -DVANTO_POOL_BYPASS=1
       -I"$top/src" -I"$top/tests" -I"$top/build/generated" "${graphics_includes[@]}")

# Every subsystem and the packed scripts, as the executable links them, without the program's main.
mapfile -t sources < <(find "$top/src" "$top/build/generated" \( -name '*.cpp' -o -name '*.c' \) ! -path "$top/src/main.cpp" | sort)
pids=()
list=()
failed=0
for src in "${sources[@]}" "$top/fuzz/${name}_fuzz.cpp"; do
    obj="$objs/$(echo "${src#"$top"/}" | tr / _).o"
    list+=("$obj")
    if [[ ! -e "$obj" || "$src" -nt "$obj" ]]; then
        if [[ $src == *.c ]]; then
            clang -std=c11 "${flags[@]:1}" -c "$src" -o "$obj" &
        else
            clang++ "${flags[@]}" -c "$src" -o "$obj" &
        fi
        pids+=($!)
        if (( ${#pids[@]} >= jobs )); then wait "${pids[0]}" || failed=1; pids=("${pids[@]:1}"); fi
    fi
done
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
(( failed == 0 )) || { echo "compiling for $name failed" >&2; exit 1; }
touch "$objs/stamp"

clang++ -fsanitize=fuzzer,address,undefined "${list[@]}" -lz -lcrypto -lssl -lpng -ljpeg -lodbc -lpthread -lasound -lffi -ldl \
    -laggfontfreetype_pic $(pkg-config --libs libagg freetype2 fontconfig x11 xft xkbcommon) -o "$out/${name}_fuzz"
echo "built $out/${name}_fuzz"
