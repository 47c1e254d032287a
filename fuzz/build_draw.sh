#!/usr/bin/env bash
# Builds the DRAW fuzz target: fuzz/out/draw_fuzz.
# Run it on its seed corpus (the gallery's blocks) with its dictionary:
#   fuzz/out/draw_fuzz -dict=fuzz/draw.dict -max_total_time=600 -timeout=10 fuzz/out/corpus-draw fuzz/corpus/draw
exec "$(dirname "$0")/build_target.sh" draw
