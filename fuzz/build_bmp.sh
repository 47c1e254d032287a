#!/usr/bin/env bash
# Builds the BMP decoder's fuzz target: fuzz/out/bmp_fuzz. Run it on its seed corpus:
#   fuzz/out/bmp_fuzz -max_total_time=600 fuzz/out/corpus-bmp fuzz/corpus/bmp
exec "$(dirname "$0")/build_target.sh" bmp
