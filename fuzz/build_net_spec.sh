#!/usr/bin/env bash
# Builds the fuzz target of network urls and dns questions: fuzz/out/net_spec_fuzz.
# Run it on its seed corpus:
#   fuzz/out/net_spec_fuzz -max_total_time=300 fuzz/out/corpus-net_spec fuzz/corpus/net_spec
exec "$(dirname "$0")/build_target.sh" net_spec
