#!/usr/bin/env bash
# Builds the EFFECT fuzz target: fuzz/out/effect_fuzz.
# Run it on its seed corpus with its dictionary:
#   fuzz/out/effect_fuzz -dict=fuzz/effect.dict -max_total_time=300 -timeout=10 fuzz/out/corpus-effect fuzz/corpus/effect
exec "$(dirname "$0")/build_target.sh" effect
