#!/bin/sh
# run-fuzzer.sh FUZZER CORPUS_DIR SECONDS [libFuzzer options...]
# Writes the fuzzer's seeds (real saved states) into CORPUS_DIR/seeds, fuzzes for SECONDS with
# new finds going to CORPUS_DIR/found, and prints the number of inputs executed. A crash or a
# broken invariant fails the run and leaves the input as CORPUS_DIR/crash-*.
set -eu
fuzzer=$1 corpus=$2 seconds=$3
shift 3
mkdir -p "$corpus/seeds" "$corpus/found"
"$fuzzer" --write-seeds="$corpus/seeds" >/dev/null
log="$corpus/last-run.log"
status=0
"$fuzzer" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 \
  -artifact_prefix="$corpus/" "$@" "$corpus/found" "$corpus/seeds" >"$log" 2>&1 || status=$?
execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
if [ "$status" -ne 0 ]; then
  tail -n 60 "$log"
  echo "$(basename "$fuzzer"): FAILED after ${execs:-?} inputs; the input is in $corpus/crash-*"
  exit "$status"
fi
echo "$(basename "$fuzzer"): ${execs:-?} inputs in ${seconds} s, corpus $(ls "$corpus/found" | wc -l) found + $(ls "$corpus/seeds" | wc -l) seeds"
