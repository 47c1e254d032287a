#!/usr/bin/env bash
# Builds the fuzz target of mail addresses, messages and IMAP responses: fuzz/out/mail_fuzz.
# Run it on its seed corpus:
#   fuzz/out/mail_fuzz -max_total_time=300 fuzz/out/corpus-mail fuzz/corpus/mail
exec "$(dirname "$0")/build_target.sh" mail
