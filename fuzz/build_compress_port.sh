#!/usr/bin/env bash
# Builds the compress-port fuzz target: fuzz/out/compress_port_fuzz.
# Run it on its seed corpus:
#   fuzz/out/compress_port_fuzz -max_total_time=300 fuzz/out/corpus-compress_port fuzz/corpus/compress_port
exec "$(dirname "$0")/build_target.sh" compress_port
