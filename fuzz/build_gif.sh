#!/usr/bin/env bash
# Builds the GIF decoder's fuzz target: fuzz/out/gif_fuzz. Run it on its seed corpus:
#   fuzz/out/gif_fuzz -max_total_time=600 fuzz/out/corpus-gif fuzz/corpus/gif
exec "$(dirname "$0")/build_target.sh" gif
