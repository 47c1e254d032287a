#!/usr/bin/env bash
# Builds the FastCGI record and pair parser fuzz target: fuzz/out/fastcgi_fuzz.
# Run it on its seed corpus:
#   fuzz/out/fastcgi_fuzz -max_total_time=600 fuzz/out/corpus-fastcgi fuzz/corpus/fastcgi
exec "$(dirname "$0")/build_target.sh" fastcgi
