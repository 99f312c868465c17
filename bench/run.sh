#!/usr/bin/env bash
# How close the conversion of a large shop comes to the database's own speed, as ratios taken
# within this one run:
#   bench/run.sh [--rows N] [--rows-fw N] [--lote N] [--repeat R]
# --rows N: the forced-writes-off pass converts shops of N and 2N rows (default 20000);
# --rows-fw N: the same for the forced-writes-on pass (default 300: a commit there waits for
# the disk); --lote N: the batch of the fw=on lote pass (default 1000); --repeat R: each
# measurement R times, keeping the fastest (default 3).
# Prints one "bench ..." line per export and setting and writes them, with the machine, to
# bench/results.md. Everything else lives in a temporary folder removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

rows=20000
rows_fw=300
lote=1000
repeat=3
while [ $# -gt 0 ]; do
  case "$1" in
    --rows) rows=${2:?--rows N}; shift 2 ;;
    --rows-fw) rows_fw=${2:?--rows-fw N}; shift 2 ;;
    --lote) lote=${2:?--lote N}; shift 2 ;;
    --repeat) repeat=${2:?--repeat N}; shift 2 ;;
    *) echo "uso: $0 [--rows N] [--rows-fw N] [--lote N] [--repeat N]" >&2; exit 2 ;;
  esac
done
for n in "$rows" "$rows_fw" "$lote" "$repeat"; do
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

figures=$work/figures  # "kind key... value" lines, read back by awk at the end
: >"$figures"

new_db() {  # new_db PATH on|off
  "$repo/schema/create_database.sh" "$1" >/dev/null
  if [ "$2" = on ]; then gfix -write sync "$1"; else gfix -write async "$1"; fi
}

# convert TAG DB EXCEL [exporta-cli options]: records "run TAG export written seconds".
convert() {
  local tag=$1 db=$2 excel=$3
  shift 3
  LC_ALL=$cli_locale "$bin/exporta-cli" --database "$db" --excel "$excel" "$@" tudo >"$work/out" 2>"$work/err" </dev/null || {
    echo "$0: exporta-cli falhou ($tag):" >&2
    tail -n 5 "$work/err" >&2
    exit 1
  }
  # "<name>: R lidas, W gravadas, S ignoradas, D duplicadas, T s"
  awk -v tag="$tag" -F'[:,] *' '/ lidas, / {
      split($3, w, " "); split($6, t, " "); print "run", tag, $1, w[1], t[1] }' \
    "$work/out" >>"$figures"
}

# replays TAG FROM FW: the ceiling and the bulk loop of every export that TAG's run wrote.
replays() {
  local tag=$1 from=$2 fw=$3
  new_db "$work/$tag-ceiling.fdb" "$fw"
  new_db "$work/$tag-bulk.fdb" "$fw"
  awk -v tag="$tag" '$1 == "run" && $2 == tag { print $3, $4 }' "$figures" | sort -u -k1,1 >"$work/written"
  while read -r name written; do
    [ "$written" -gt 0 ] || continue
    for mode in ceiling bulk; do
      local flag=""
      [ $mode = bulk ] && flag=--bulk
      "$bin/exporta-bench" replay "$from" "$work/$tag-$mode.fdb" "$name" "$written" $flag \
        | awk -v tag="$tag" -v mode=$mode '{ split($5, s, "="); print mode, tag, substr($2, 8), s[2] }' \
        >>"$figures"
    done
  done <"$work/written"
}

# A pass: shops of n and 2n rows into databases with forced writes on or off, measured
# `repeat` times; the figures keep the fastest time of each, as the disk's waits come in bursts.
pass() {
  local fw=$1 n=$2
  for size in "$n" $((2 * n)); do
    local excel=$work/shop-$size/excel
    [ -d "$excel" ] || "$bin/exporta-sample-data" --out "$excel" --rows "$size" >/dev/null
    local tag=$fw-$size
    for r in $(seq "$repeat"); do
      echo "fw=$fw rows=$size ($r/$repeat) ..." >&2
      rm -f "$work"/*.fdb
      new_db "$work/$tag.fdb" "$fw"
      convert "$tag" "$work/$tag.fdb" "$excel"
      replays "$tag" "$work/$tag.fdb" "$fw"
      if [ "$fw" = on ]; then
        new_db "$work/$tag-lote.fdb" on
        convert "$tag-lote" "$work/$tag-lote.fdb" "$excel" --lote "$lote"
      fi
    done
  done
  rm -f "$work"/*.fdb
}

started=$(date +%s)
pass off "$rows"
pass on "$rows_fw"

# Grid loading: the largest legacy file of the 2N shop, and the same rows as a workbook.
largest=$(ls -S "$work/shop-$((2 * rows))/excel"/*.DBF | head -n 1)
"$bin/exporta-bench" xlsx "$largest" "$work/largest.xlsx" >/dev/null
{
  echo "file $(basename "$largest")"
  "$bin/exporta-bench" iconv "$largest"
  echo "dbf $("$bin/exporta-bench" load "$largest")"
  echo "xlsx $("$bin/exporta-bench" load "$work/largest.xlsx")"
} >>"$figures"
elapsed=$(($(date +%s) - started))

lines=$(awk -v n="$rows" -v nfw="$rows_fw" -v lote="$lote" '
  function ratio(a, b) { return (a > 0 && b > 0) ? sprintf("%.2f", a / b) : "n/a" }
  $1 == "run" { split($2, t, "-"); key = t[1] "-" t[3] "|" $3; size = t[2]
                if (!(key in order)) { order[key] = ++count; names[count] = key }
                written[key, size] = $4
                if (!((key, size) in secs) || $5 < secs[key, size]) secs[key, size] = $5 }
  $1 == "ceiling" || $1 == "bulk" { split($2, t, "-"); b = $1 SUBSEP t[1] "|" $3 SUBSEP t[2]
                                    if (!(b in base) || $4 < base[b]) base[b] = $4 }
  $1 == "iconv" { split($3, kv, "="); iconv = kv[2] }
  $1 == "file" { file = $2 }
  $1 == "dbf" || $1 == "xlsx" { for (i = 3; i <= NF; i++) { split($i, kv, "="); load[$1, kv[1]] = kv[2] } }
  END {
    for (i = 1; i <= count; i++) {
      split(names[i], k, "|"); split(k[1], m, "-"); fw = m[1]; lotepass = (m[2] == "lote")
      small = (fw == "on") ? nfw : n; large = 2 * small
      x = secs[names[i], large]
      printf "bench %s fw=%s%s rows=%d s=%s ratio_ceiling=%s ratio_bulk=%s scale=%s\n", k[2], fw,
        lotepass ? " lote=" lote : "", written[names[i], large], x,
        ratio(base["ceiling", fw "|" k[2], large], x), ratio(base["bulk", fw "|" k[2], large], x),
        ratio(x, secs[names[i], small])
    }
    for (kind = 1; kind <= 2; kind++) {
      f = kind == 1 ? "dbf" : "xlsx"
      mem = (load[f, "rss_peak_kb"] - load[f, "rss_base_kb"]) * 1024
      printf "bench load %s rows_per_s=%.0f ratio_iconv=%s mem_ratio=%s\n", f,
        load[f, "rows"] / load[f, "s"], ratio(iconv, load[f, "s"]), ratio(mem, load[f, "grid_bytes"])
    }
  }' "$figures")
echo "$lines"

fbversion=$(dpkg-query -W -f='${Version}' firebird3.0-server-core 2>/dev/null || echo "?")
tmpdisk=$(df -hT "$work" | awk 'NR == 2 { print $1 " (" $2 ", " $3 ")" }')
{
  echo "# Benchmark results"
  echo
  echo "Written by \`bench/run.sh --rows $rows --rows-fw $rows_fw --lote $lote --repeat $repeat\` in ${elapsed} s."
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
  echo "Forced writes off: shops of $rows and $((2 * rows)) rows. Forced writes on (one wait for"
  echo "the disk per commit): shops of $rows_fw and $((2 * rows_fw)) rows; \`lote=$lote\` is"
  echo "\`exporta-cli --lote $lote\` on that setting. Figures are of the larger shop; \`rows\` counts"
  echo "the rows written (commits), \`s\` the export's seconds from its summary line; every time is"
  echo "the fastest of $repeat measurements (the disk's waits come in bursts on a shared machine)."
  echo "Ceiling: the same rows, read back in key order, inserted into a fresh database of the same"
  echo "setting with the dataset's insert prepared once and a commit with retaining per legacy row;"
  echo "bulk: the same loop with one commit. ratio = loop time / export time (1.00 = as fast)."
  echo "Load: $(awk '$1 == "file" { print $2 }' "$figures") of the larger shop, and the same grid written as an .xlsx"
  echo "of shared strings; ratio_iconv = iconv(3) CP850 to UTF-8 over the DBF's bytes / load time;"
  echo "mem_ratio = (peak resident memory − resident memory before the load) / the grid's size"
  echo "(text plus 4 bytes per cell)."
  echo
  echo '```'
  echo "$lines"
  echo '```'
} >"$repo/bench/results.md"
echo "bench/results.md escrito (${elapsed} s)" >&2
