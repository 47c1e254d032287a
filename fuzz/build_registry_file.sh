#!/usr/bin/env bash
# Builds the registry file fuzz target: fuzz/out/registry_file_fuzz.
# Run it on its seed corpus:
#   fuzz/out/registry_file_fuzz -max_total_time=300 fuzz/out/corpus-registry_file fuzz/corpus/registry_file
exec "$(dirname "$0")/build_target.sh" registry_file
