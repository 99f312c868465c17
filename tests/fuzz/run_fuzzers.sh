#!/bin/sh
# Runs both reader fuzz targets for a bounded time from fresh seeds.
# usage: run_fuzzers.sh FUZZ_SEEDS DBF_FUZZ XLSX_FUZZ WORKDIR SECONDS
set -eu
seeds_tool=$1 dbf_fuzz=$2 xlsx_fuzz=$3 work=$4 seconds=$5

mkdir -p "$work/corpus/dbf" "$work/corpus/xlsx" "$work/artifacts"
"$seeds_tool" "$work/seeds"

# The readers' own memory budget, set through the product's variable so that a grid the budget
# allows stays within the fuzzer's memory limit.
EXPORTA_LIMITE_MEMORIA=${EXPORTA_LIMITE_MEMORIA:-512M}
export EXPORTA_LIMITE_MEMORIA

status=0
for kind in dbf xlsx; do
  if [ "$kind" = dbf ]; then target=$dbf_fuzz; else target=$xlsx_fuzz; fi
  echo "== $kind: $seconds s"
  # The corpus folder keeps what the fuzzer learns between runs; the seeds are read only.
  if ! "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
      -print_final_stats=1 -artifact_prefix="$work/artifacts/$kind-" \
      "$work/corpus/$kind" "$work/seeds/$kind" 2>"$work/$kind.log"; then
    status=1
    tail -n 60 "$work/$kind.log"
  else
    grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)|cov:' "$work/$kind.log" | tail -n 3
  fi
done
exit $status
