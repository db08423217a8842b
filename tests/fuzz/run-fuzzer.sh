#!/bin/sh
# run-fuzzer.sh FUZZER CORPUS_DIR SECONDS LARGEST_INPUT [libFuzzer options...]
# Writes the fuzzer's seeds (real saved states, and texts at the state guard's limits) into
# CORPUS_DIR, then fuzzes in two runs, new finds of each going to a folder of its own:
#   - the small seeds for SECONDS, with libFuzzer's own choice of input length: the inputs stay
#     short and the run gets through thousands a second;
#   - the seeds at the limits (over 64 KiB, up to LARGEST_INPUT bytes) for a third as long:
#     each of those takes the reader, the restore and the saves a good part of a second under
#     the sanitizers, and among the short ones they would starve the first run.
# Prints the number of inputs executed. A crash or a broken invariant fails the run and leaves
# the input as CORPUS_DIR/crash-*, and so does any one allocation of malloc_limit_mb (below)
# or more. An input is at most about 1 MiB, and the most it can make the plug-in ask for at
# once is its next save, which the plug-in writes to check it: the framework's writer turns a
# quote into 6 bytes ("&quot;"), so 1 MiB of them makes a save of about 6 MiB, in a block
# grown to 6.8 MiB (the largest the seeds make, measured under the sanitizers). 32 MB is over
# four times that, and well short of what a state that declares more than it holds asks for
# (a binary value of "100000000." in a 426-byte state once allocated 100 MB).
set -eu
fuzzer=$1 corpus=$2 seconds=$3 largest=$4
malloc_limit_mb=32
shift 4
rm -rf "$corpus/seeds" "$corpus/seeds-large"
mkdir -p "$corpus/seeds" "$corpus/seeds-large" "$corpus/found" "$corpus/found-large"
"$fuzzer" --write-seeds="$corpus/seeds" >/dev/null
find "$corpus/seeds" -type f -size +64k -exec mv {} "$corpus/seeds-large/" \;

# fuzz NAME SECONDS SUFFIX [options...]: fuzzes found$SUFFIX and seeds$SUFFIX.
fuzz() {
  name=$1 time=$2 suffix=$3
  shift 3
  log="$corpus/last-run-$name.log"
  status=0
  "$fuzzer" -max_total_time="$time" -timeout=20 -rss_limit_mb=4096 -malloc_limit_mb="$malloc_limit_mb" \
    -print_final_stats=1 \
    -artifact_prefix="$corpus/" "$@" "$corpus/found$suffix" "$corpus/seeds$suffix" >"$log" 2>&1 || status=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$log"
    echo "$(basename "$fuzzer") ($name inputs): FAILED after ${execs:-?} inputs; the input is in $corpus/crash-*"
    exit "$status"
  fi
  echo "$(basename "$fuzzer"): ${execs:-?} $name inputs in ${time} s," \
    "corpus $(ls "$corpus/found$suffix" | wc -l) found + $(ls "$corpus/seeds$suffix" | wc -l) seeds"
}

fuzz short "$seconds" "" "$@"
large_seconds=$((seconds / 3))
[ "$large_seconds" -ge 5 ] || large_seconds=5
fuzz large "$large_seconds" -large -max_len="$largest" "$@"
