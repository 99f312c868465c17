#!/usr/bin/env bash
# How close the conversion of a large shop comes to the database's own speed, as ratios taken
# within this one run:
#   bench/run.sh [--rows N] [--rows-fw N] [--lote N] [--repeat R]
#   bench/run.sh --contra REV [...]: what a change costs, against REV (bench/compare.sh)
# --rows N: shops of N and 2N rows (default 10000) for the passes with forced writes off and
# with forced writes on and --lote; --rows-fw N: the shops of the pass with forced writes on
# and a commit per row, where every commit waits for the disk (default: what this disk's
# commits allow in about four minutes, between 25 and 300); --lote N: the batch of that pass
# (default 1000); --repeat R: every measurement R times, keeping the fastest (default 3);
# --passes "off on lote": which passes to run (default all three).
# Prints one "bench ..." line per export and setting and writes them, with the machine, to
# bench/results.md. Everything else lives in a temporary folder removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
for arg in "$@"; do
  if [ "$arg" = --contra ]; then exec bench/compare.sh "$@"; fi
done

rows=10000
rows_fw=auto
lote=1000
repeat=3
passes="off on lote"
while [ $# -gt 0 ]; do
  case "$1" in
    --passes) passes=${2:?--passes "off on lote"}; shift 2 ;;
    --rows) rows=${2:?--rows N}; shift 2 ;;
    --rows-fw) rows_fw=${2:?--rows-fw N}; shift 2 ;;
    --lote) lote=${2:?--lote N}; shift 2 ;;
    --repeat) repeat=${2:?--repeat N}; shift 2 ;;
    *) echo "uso: $0 [--rows N] [--rows-fw N] [--lote N] [--repeat N] | --contra REV [...]" >&2; exit 2 ;;
  esac
done
for n in "$rows" "${rows_fw/auto/1}" "$lote" "$repeat"; do
  case "$n" in '' | *[!0-9]* | 0) echo "$0: números inteiros maiores que zero" >&2; exit 2 ;; esac
done

build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target exporta-cli exporta-sample-data exporta-bench >/dev/null
bin=$repo/$build/bin

work=$(mktemp -d "${TMPDIR:-/tmp}/exporta-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# The generated dates are day/month/year, as a Brazilian shop types them; the figures are
# read and written with a decimal point.
cli_locale=C.UTF-8
if locale -a 2>/dev/null | grep -qi '^pt_BR.utf-\?8$'; then cli_locale=pt_BR.UTF-8; fi
export LC_ALL=C

figures=$work/figures  # "kind tag export value..." lines, read back by awk at the end
: >"$figures"

new_db() {  # new_db PATH on|off
  "$repo/schema/create_database.sh" "$1" >/dev/null
  if [ "$2" = on ]; then gfix -write sync "$1"; else gfix -write async "$1"; fi
}

# convert TAG DB EXCEL EXPORT [exporta-cli options]: runs one export and records
# "run TAG export written seconds"; prints the rows written.
convert() {
  local tag=$1 db=$2 excel=$3 name=$4
  shift 4
  LC_ALL=$cli_locale "$bin/exporta-cli" --sem-relatorio --database "$db" --excel "$excel" "$@" "$name" \
    >"$work/out" 2>"$work/err" </dev/null || {
    echo "$0: exporta-cli $name falhou ($tag):" >&2
    tail -n 5 "$work/err" >&2
    exit 1
  }
  # "<name>: R lidas, W gravadas, S ignoradas, D duplicadas, T s, U com nome não encontrado"
  awk -v tag="$tag" -F'[:,] *' '/ lidas, / {
      split($3, w, " "); split($6, t, " "); print "run", tag, $1, w[1], t[1] }' \
    "$work/out" | tee -a "$figures" | awk '{ print $4 }'
}

# replay TAG INTO EXPORT WRITTEN ceiling|bulk: the rows the export wrote into run.fdb, again
# into INTO, with the updates of a pass after the walk (NOTA's modify statement) after them;
# ceiling commits as the export did (once per legacy row and per update, or every --lote of
# them in the lote pass), bulk once.
replay() {
  local tag=$1 into=$2 name=$3 written=$4 mode=$5 flag=()
  [ "$mode" = bulk ] && flag=(--bulk)
  [ "$mode" = ceiling ] && [ "${tag%%-*}" = lote ] && flag=(--lote "$lote")
  "$bin/exporta-bench" replay "$work/run.fdb" "$into" "$name" "$written" "${flag[@]}" |
    awk -v tag="$tag" -v mode="$mode" '{ split($5, s, "="); print mode, tag, substr($2, 8), s[2] }' \
      >>"$figures"
}

shop() {  # shop SIZE: the generated legacy files of a shop of that size
  local excel=$work/shop-$1/excel
  [ -d "$excel" ] || "$bin/exporta-sample-data" --out "$excel" --rows "$1" >/dev/null
  echo "$excel"
}

# pass off|on|lote N: shops of N and 2N rows. off and on: forced writes off or on, a commit
# per row; lote: forced writes on, --lote. Each against the ceiling (committing as the export
# does) and the bulk loop. The exports run one by one in the order of `tudo`, on the same database, each
# followed at once by its loops, and the two sizes take turns, so that a busy spell of the
# shared disk falls on both sides of a ratio; each measurement is taken `repeat` times,
# keeping the fastest.
pass() {
  local mode=$1 n=$2 fw=on loops="ceiling bulk" options=() started=$SECONDS
  [ "$mode" = off ] && fw=off
  [ "$mode" = lote ] && options=(--lote "$lote")
  for r in $(seq "$repeat"); do
    for size in "$n" $((2 * n)); do
      local excel tag=$mode-$size
      excel=$(shop "$size")
      echo "$mode rows=$size ($r/$repeat) ..." >&2
      rm -f "$work"/*.fdb
      new_db "$work/run.fdb" "$fw"
      for loop in $loops; do new_db "$work/$loop.fdb" "$fw"; done
      for name in $exports; do
        local written
        written=$(convert "$tag" "$work/run.fdb" "$excel" "$name" "${options[@]}")
        [ "${written:-0}" -gt 0 ] || continue
        for loop in $loops; do
          replay "$tag" "$work/$loop.fdb" "$name" "$written" "$loop"
        done
      done
    done
  done
  rm -f "$work"/*.fdb
  echo "$mode: $((SECONDS - started)) s" >&2
}

exports=$("$bin/exporta-bench" exports)

# The pass with forced writes on makes about 90 commits per row of N and per repetition (every
# export and its ceiling, at N and 2N); a commit there costs what the disk takes.
commit_ms=n/a
if [ "$rows_fw" = auto ]; then
  new_db "$work/probe.fdb" on
  commit_ms=$("$bin/exporta-bench" commits "$work/probe.fdb" 200 |
    awk '{ split($3, s, "="); printf "%.2f", s[2] * 1000 / 200 }')
  rm -f "$work/probe.fdb"
  rows_fw=$(awk -v ms="$commit_ms" -v r="$repeat" \
    'BEGIN { n = int(240000 / (ms * 90 * r)); print (n < 25 ? 25 : (n > 300 ? 300 : n)) }')
  echo "forced writes on: $commit_ms ms per commit, shops of $rows_fw and $((2 * rows_fw)) rows" >&2
fi
started=$(date +%s)
for p in $passes; do
  case "$p" in
    off | lote) pass "$p" "$rows" ;;
    on) pass on "$rows_fw" ;;
    *) echo "$0: passagem desconhecida: $p" >&2; exit 2 ;;
  esac
done

# Grid loading: the largest legacy file of the 2N shop, and the same rows as a workbook.
largest=$(ls -S "$(shop $((2 * rows)))"/*.DBF | head -n 1)
"$bin/exporta-bench" xlsx "$largest" "$work/largest.xlsx" >/dev/null
{
  echo "file $(basename "$largest")"
  "$bin/exporta-bench" iconv "$largest"
  echo "dbf $("$bin/exporta-bench" load "$largest")"
  echo "xlsx $("$bin/exporta-bench" load "$work/largest.xlsx")"
} >>"$figures"
elapsed=$(($(date +%s) - started))

all=$(awk -v n="$rows" -v nfw="$rows_fw" -v lote="$lote" '
  function ratio(a, b) { return (a > 0 && b > 0) ? sprintf("%.2f", a / b) : "n/a" }
  function shown(x) { return x == "" ? "n/a" : x }
  function fastest(table, key, value) { if (!(key in table) || value < table[key]) table[key] = value }
  $1 == "run" { split($2, t, "-"); key = t[1] "|" $3
                if (!(key in order)) { order[key] = ++count; names[count] = key }
                written[key, t[2]] = $4; fastest(secs, key SUBSEP t[2], $5) }
  $1 == "ceiling" || $1 == "bulk" { split($2, t, "-"); fastest(base, $1 SUBSEP t[1] "|" $3 SUBSEP t[2], $4) }
  $1 == "iconv" { split($3, kv, "="); iconv = kv[2] }
  $1 == "dbf" || $1 == "xlsx" { for (i = 3; i <= NF; i++) { split($i, kv, "="); load[$1, kv[1]] = kv[2] } }
  END {
    for (i = 1; i <= count; i++) {
      key = names[i]; split(key, k, "|"); mode = k[1]
      small = (mode == "on") ? nfw : n; large = 2 * small
      x = secs[key, large]
      setting = mode == "off" ? "fw=off" : mode == "on" ? "fw=on" : "fw=on lote=" lote
      printf "bench %s %s rows=%d s=%s ratio_ceiling=%s ratio_bulk=%s scale=%s\n", k[2], setting,
        written[key, large], x, ratio(base["ceiling", key, large], x),
        ratio(base["bulk", key, large], x), ratio(x, secs[key, small])
      detail[i] = sprintf("loops %s %s ceiling_s=%s bulk_s=%s ceiling_scale=%s bulk_scale=%s", k[2],
        setting, shown(base["ceiling", key, large]), shown(base["bulk", key, large]),
        ratio(base["ceiling", key, large], base["ceiling", key, small]),
        ratio(base["bulk", key, large], base["bulk", key, small]))
    }
    for (i = 1; i <= count; i++) print detail[i]
    for (i = 1; i <= count; i++) {
      key = names[i]; split(key, k, "|"); mode = k[1]
      large = 2 * ((mode == "on") ? nfw : n)
      totalRows[mode] += written[key, large]; totalSecs[mode] += secs[key, large]
    }
    for (mode in totalRows)
      printf "total %s rows=%d s=%.3f rows_per_s=%.0f\n", mode, totalRows[mode], totalSecs[mode],
        (totalSecs[mode] > 0 ? totalRows[mode] / totalSecs[mode] : 0)
    for (kind = 1; kind <= 2; kind++) {
      f = kind == 1 ? "dbf" : "xlsx"
      mem = (load[f, "rss_peak_kb"] - load[f, "rss_base_kb"]) * 1024
      printf "bench load %s rows_per_s=%.0f ratio_iconv=%s mem_ratio=%s\n", f,
        load[f, "rows"] / load[f, "s"], ratio(iconv, load[f, "s"]), ratio(mem, load[f, "grid_bytes"])
    }
  }' "$figures")
lines=$(grep '^bench ' <<<"$all")
echo "$lines"

fbversion=$(dpkg-query -W -f='${Version}' firebird3.0-server-core 2>/dev/null || echo "?")
tmpdisk=$(df -hT "$work" | awk 'NR == 2 { print $1 " (" $2 ", " $3 ")" }')
{
  echo "# Benchmark results"
  echo
  echo "Written by \`bench/run.sh --rows $rows --rows-fw $rows_fw --lote $lote --repeat $repeat\`"
  echo "in ${elapsed} s."
  echo
  echo "| machine | |"
  echo "|---|---|"
  echo "| date | $(date -u '+%Y-%m-%d %H:%M UTC') |"
  echo "| cores (nproc) | $(nproc) |"
  echo "| CPU | $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//') |"
  echo "| memory | $(awk '/MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo) |"
  echo "| disk of the temporary folder | $tmpdisk |"
  echo "| Firebird | $fbversion (embedded engine) |"
  echo "| load average at the end | $(cut -d' ' -f1-3 /proc/loadavg) |"
  echo
  echo "- \`fw=off\`: forced writes off, a commit per row, shops of $rows and $((2 * rows)) rows."
  echo "- \`fw=on\`: forced writes on (every commit waits for the disk), a commit per row, shops of"
  echo "  $rows_fw and $((2 * rows_fw)) rows: smaller, so that the pass ends in minutes (a commit took"
  echo "  $commit_ms ms on this disk when the run began)."
  echo "- \`fw=on lote=$lote\`: forced writes on, \`exporta-cli --lote $lote\`, shops of $rows and $((2 * rows)) rows."
  echo "- Every export runs as \`exporta-cli --database DB --excel DIR EXPORT\`, one after the other in the"
  echo "  order of \`tudo\` on the same database, each followed at once by its loops."
  echo "- \`rows\`: rows written (one commit each without --lote) in the larger shop; \`s\`: the"
  echo "  export's seconds from its summary line there; \`scale\`: s(2N) / s(N)."
  echo "- Ceiling: the rows the export wrote, read back in the order it wrote them (the legacy"
  echo "  file's, which decides how much of a key's index each commit writes again) and inserted"
  echo "  into a fresh database of the same setting (holding what the earlier exports' loops"
  echo "  wrote) with the dataset's insert prepared once; then, for a dataset with a modify"
  echo "  statement (NOTA: the NF-e pass), that statement prepared once and run for each replayed"
  echo "  row whose columns only it writes are not all NULL, bound from that row. It commits as the"
  echo "  export does: with retaining after each legacy row and each update, or in the lote pass"
  echo "  after every $lote of them. Bulk: the same loops with one commit. ratio = loop time /"
  echo "  export time (1.00 = as fast as the loop)."
  echo "- Every time is the fastest of $repeat measurements (the disk's waits come in bursts on a"
  echo "  shared machine)."
  echo "- Load: $(awk '$1 == "file" { print $2 }' "$figures") of the larger shop, and the same grid written as an .xlsx of"
  echo "  shared strings. ratio_iconv = time of iconv(3) CP850 to UTF-8 over the DBF's bytes / load"
  echo "  time; mem_ratio = (peak resident memory - resident memory before the load) / the grid's"
  echo "  size (its text plus 4 bytes per cell). Best of three loads."
  echo
  echo '```'
  echo "$lines"
  echo '```'
  echo
  echo "The loops themselves in the larger shop, and how they grow from N to 2N (an engine that"
  echo "slows down as its tables grow shows here as well as in the exports' scale):"
  echo
  echo '```'
  grep '^loops ' <<<"$all"
  echo '```'
  echo
  echo "All exports of the larger shop together (total: rows written, seconds, rows per second;"
  echo "off / on: a commit per row with forced writes off / on; lote: forced writes on, --lote $lote):"
  echo
  echo '```'
  grep '^total ' <<<"$all" | sort
  echo '```'
} >"$repo/bench/results.md"
echo "bench/results.md escrito (${elapsed} s)" >&2
