#!/bin/sh
# expect-crash.sh WINE_RUN PROGRAM
# Runs PROGRAM, which reads address 0, through WINE_RUN: it must end with a non-zero status, and
# its output must hold wine's account of the crash and wine-run's line naming the status.
wine_run=$1 program=$2
output=$("$wine_run" "$program" 2>&1)
status=$?
printf '%s\n' "$output"
if [ "$status" -eq 0 ]; then
  echo "expect-crash: $(basename "$program") crashed, but wine-run reported success" >&2
  exit 1
fi
for expected in "Unhandled page fault" "wine-run: .* ended with exit status $status"; do
  if ! printf '%s\n' "$output" | grep -q "$expected"; then
    echo "expect-crash: no line matching '$expected' in the output" >&2
    exit 1
  fi
done
echo "expect-crash: ended with exit status $status and said why"
