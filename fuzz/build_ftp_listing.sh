#!/usr/bin/env bash
# Builds the fuzz target of FTP directory listings: fuzz/out/ftp_listing_fuzz.
# Run it on its seed corpus:
#   fuzz/out/ftp_listing_fuzz -max_total_time=300 fuzz/out/corpus-ftp_listing fuzz/corpus/ftp_listing
exec "$(dirname "$0")/build_target.sh" ftp_listing
