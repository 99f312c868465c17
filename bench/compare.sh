#!/usr/bin/env bash
# What a change costs: every export of one generated shop, timed with the working tree's
# exporta-cli and with an earlier revision's, taking turns, as ratios of times taken side by side:
#   bench/compare.sh REV [--rows N] [--rounds N] [--fw off|on] [--new REV2]
#   bench/run.sh --contra REV [the same options]
# Two runs of the same binary minutes apart differ by up to 40% on a shared machine, so two runs
# of bench/run.sh cannot tell a change of 5%. Here each round is a block of four runs on fresh
# databases, A B B A (B A A B in the even rounds; A = REV, B = the working tree), after one
# uncounted run of each; every run all the exports in the order of `tudo`; a round's ratio for an
# export is B's two times over A's two, each time taken from the export's own summary line. Prints
# per export the median of the rounds' ratios and their spread (quartiles, min and max), and the
# same for all the exports together. A ratio above 1 means the working tree is slower.
# REV: a branch, a tag, HEAD~1, a hash. --rows N: the shop (default 10000); --rounds N (default
# 8); --fw on: forced writes on (default off: gfix -write async); --new REV2: REV2 instead of the
# working tree. REV is built in a git worktree of its own under a temporary folder (REV2 then
# checked out over it), the working tree in build/contra-atual (RelWithDebInfo like run.sh,
# without the window and the tests; the build in build/ is not touched); the folder and the
# worktree are removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

usage="uso: $0 REV [--rows N] [--rounds N] [--fw off|on] [--new REV2]"
rev=
new_rev=
rows=10000
rounds=8
fw=off
while [ $# -gt 0 ]; do
  case "$1" in
    --contra) rev=${2:?--contra REV}; shift 2 ;;
    --new) new_rev=${2:?--new REV}; shift 2 ;;
    --rows) rows=${2:?--rows N}; shift 2 ;;
    --rounds) rounds=${2:?--rounds N}; shift 2 ;;
    --fw) fw=${2:?--fw off|on}; shift 2 ;;
    -h | --help) echo "$usage"; exit 0 ;;
    -*) echo "$usage" >&2; exit 2 ;;
    *) [ -z "$rev" ] || { echo "$usage" >&2; exit 2; }; rev=$1; shift ;;
  esac
done
[ -n "$rev" ] || { echo "$usage" >&2; exit 2; }
for n in "$rows" "$rounds"; do
  case "$n" in '' | *[!0-9]* | 0) echo "$0: números inteiros maiores que zero" >&2; exit 2 ;; esac
done
case "$fw" in off | on) ;; *) echo "$0: --fw off ou --fw on" >&2; exit 2 ;; esac

commit_of() {  # commit_of REV: the full hash, or status 2 with a message
  git rev-parse --verify --quiet "$1^{commit}" || {
    echo "$0: revisão desconhecida: $1" >&2
    exit 2
  }
}
old_commit=$(commit_of "$rev")
new_commit=
[ -z "$new_rev" ] || new_commit=$(commit_of "$new_rev")

work=$(mktemp -d "${TMPDIR:-/tmp}/exporta-contra-XXXXXX")
cleanup() {
  [ ! -e "$work/src" ] || git -C "$repo" worktree remove --force "$work/src" || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# build BASE SRC DIR TARGET...: a RelWithDebInfo build of SRC into DIR, only the targets given.
# Through ccache when there is one, with paths taken relative to BASE: the next comparison
# against the same revision then compiles again only what changed, although its temporary
# folder has another name.
build() {
  local base=$1 src=$2 dir=$3 launcher=()
  shift 3
  if command -v ccache >/dev/null && [ -z "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ]; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  if ! { cmake -S "$src" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DEXPORTA_BUILD_APP=OFF -DEXPORTA_BUILD_TESTS=OFF ${launcher[@]+"${launcher[@]}"} &&
    CCACHE_BASEDIR=$base CCACHE_NOHASHDIR=true \
      cmake --build "$dir" -j "$(nproc)" --target "$@"; } >"$work/build.log" 2>&1; then
    echo "$0: a compilação de $src falhou:" >&2
    tail -n 20 "$work/build.log" >&2
    exit 1
  fi
}

# revision NAME COMMIT TARGET...: COMMIT checked out in the one worktree $work/src (detached, so
# that a branch checked out elsewhere is no obstacle), built into $work/build, and those
# programs and its schema copied to $work/NAME. With --new, B is checked out over A: its build
# compiles only the files that differ.
revision() {
  local name=$1 commit=$2 t
  shift 2
  if [ -e "$work/src" ]; then
    git -C "$work/src" checkout --detach --quiet "$commit"
  else
    git worktree add --detach --quiet "$work/src" "$commit"
  fi || {
    echo "$0: não foi possível pôr $commit numa worktree" >&2
    exit 1
  }
  build "$work" "$work/src" "$work/build" "$@"
  mkdir "$work/$name"
  for t in "$@"; do cp "$work/build/bin/$t" "$work/$name/"; done
  cp -R "$work/src/schema" "$work/$name/"
}

started=$SECONDS
# A: REV, only its exporta-cli (the shop and the order of the exports come from B).
echo "compilando A = $rev ($(git rev-parse --short "$old_commit")) ..." >&2
revision a "$old_commit" exporta-cli
# B: the working tree, or --new REV2.
tools="exporta-cli exporta-sample-data exporta-bench"
if [ -z "$new_rev" ]; then
  new_name="árvore atual"
  echo "compilando B = $new_name ..." >&2
  # shellcheck disable=SC2086  # the targets are words
  build "$repo" "$repo" "$repo/build/contra-atual" $tools
  new_bin=$repo/build/contra-atual/bin
  new_schema=$repo/schema
else
  new_name="$new_rev ($(git rev-parse --short "$new_commit"))"
  echo "compilando B = $new_name ..." >&2
  # shellcheck disable=SC2086
  revision b "$new_commit" $tools
  new_bin=$work/b
  new_schema=$work/b/schema
fi
echo "compilação: $((SECONDS - started)) s" >&2

# Per side: its exporta-cli and its own schema/create_database.sh. A revision older than
# --sem-relatorio writes its report beside its program, inside the temporary folder.
declare -A cli schema no_report
cli[a]=$work/a/exporta-cli
cli[b]=$new_bin/exporta-cli
schema[a]=$work/a/schema
schema[b]=$new_schema
for side in a b; do
  no_report[$side]=
  case "$("${cli[$side]}" --help 2>/dev/null || true)" in
    *--sem-relatorio*) no_report[$side]=--sem-relatorio ;;
  esac
done

# The generated dates are day/month/year, as a Brazilian shop types them; the figures are
# read and written with a decimal point.
cli_locale=C.UTF-8
if locale -a 2>/dev/null | grep -qi '^pt_BR.utf-\?8$'; then cli_locale=pt_BR.UTF-8; fi
export LC_ALL=C

exports=$("$new_bin/exporta-bench" exports)
count=$(wc -w <<<"$exports")
excel=$work/shop
"$new_bin/exporta-sample-data" --out "$excel" --rows "$rows" >/dev/null

new_db() {  # new_db PATH SIDE: an empty database from that side's schema, forced writes per --fw
  rm -f "$1"
  "${schema[$2]}/create_database.sh" "$1" >/dev/null
  if [ "$fw" = on ]; then gfix -write sync "$1"; else gfix -write async "$1"; fi
}

# "run ROUND RUN SIDE EXPORT WRITTEN SECONDS" lines, read back by awk at the end
figures=$work/figures
: >"$figures"

# convert ROUND RUN SIDE: all the exports in the order of `tudo`, in one exporta-cli on a fresh
# database; records one line per export from its summary line.
convert() {
  local round=$1 run=$2 side=$3 db=$work/run.fdb where="rodada $1"
  [ "$round" != 0 ] || where=aquecimento
  new_db "$db" "$side"
  # shellcheck disable=SC2086  # the exports and the optional flag are words
  LC_ALL=$cli_locale "${cli[$side]}" ${no_report[$side]} --database "$db" --excel "$excel" $exports \
    >"$work/out" 2>"$work/err" </dev/null || {
    echo "$0: exporta-cli de ${side^^} falhou ($where):" >&2
    tail -n 5 "$work/err" >&2
    exit 1
  }
  rm -f "$db"
  # "<name>: R lidas, W gravadas, S ignoradas, D duplicadas, T s, U com nome não encontrado"
  awk -v round="$round" -v run="$run" -v side="$side" -F'[:,] *' '/ lidas, / {
      split($3, w, " "); split($6, t, " "); print "run", round, run, side, $1, w[1], t[1] }' \
    "$work/out" >"$work/lines"
  [ "$(wc -l <"$work/lines")" -eq "$count" ] || {
    echo "$0: exporta-cli de ${side^^} não deu a linha de cada uma das $count exportações ($where)" >&2
    exit 1
  }
  cat "$work/lines" >>"$figures"
}

# One run of each side first, not counted: the first run of all would otherwise fall on A
# alone, with the caches cold (the engine's libraries, the shop's files).
echo "aquecimento: A B" >&2
convert 0 0 a
convert 0 0 b
: >"$figures"
run=0
load_start=$(cut -d' ' -f1-3 /proc/loadavg)
for r in $(seq "$rounds"); do
  order="a b b a"
  [ $((r % 2)) -eq 0 ] && order="b a a b"
  echo "rodada $r/$rounds: ${order^^} ($((SECONDS - started)) s)" >&2
  for side in $order; do
    run=$((run + 1))
    convert "$r" "$run" "$side"
  done
done
load_end=$(cut -d' ' -f1-3 /proc/loadavg)

echo "contra A=$rev ($(git rev-parse --short "$old_commit")) B=$new_name" \
  "rows=$rows rounds=$rounds fw=$fw"
awk -v exports="$exports" '
  function sort(v, n,   i, j, x) {  # insertion sort of v[1..n]
    for (i = 2; i <= n; i++) {
      x = v[i]
      for (j = i - 1; j >= 1 && v[j] > x; j--) v[j + 1] = v[j]
      v[j + 1] = x
    }
  }
  function quantile(v, n, p,   h, i) {  # of a sorted v[1..n], linearly between the ranks
    h = (n - 1) * p + 1; i = int(h)
    return i >= n ? v[n] : v[i] + (h - i) * (v[i + 1] - v[i])
  }
  # line NAME: the median, quartiles, min and max of ratio[1..rounds], and the median time of
  # a run of A and of B (a[1..2 rounds], b[1..2 rounds])
  function line(name) {
    sort(ratio, rounds); sort(a, 2 * rounds); sort(b, 2 * rounds)
    printf "contra %-14s ratio=%.3f q1=%.3f q3=%.3f min=%.3f max=%.3f a_s=%.3f b_s=%.3f\n", name,
      quantile(ratio, rounds, 0.5), quantile(ratio, rounds, 0.25), quantile(ratio, rounds, 0.75),
      ratio[1], ratio[rounds], quantile(a, 2 * rounds, 0.5), quantile(b, 2 * rounds, 0.5)
  }
  # fields: run ROUND RUN SIDE EXPORT WRITTEN SECONDS
  { round = $2; run = $3; side = $4; x = $5
    if (round > rounds) rounds = round
    secs[round, side, x] += $7; total[round, side] += $7
    n[side, x]++; time[side, x, n[side, x]] = $7
    if (!(run in runside)) { runside[run] = side; k[side]++; runindex[run] = k[side] }
    runtotal[side, runindex[run]] += $7
    if ((side, x) in written && written[side, x] != $6) changed[x] = 1
    written[side, x] = $6 }
  END {
    ne = split(exports, name, " ")
    for (e = 1; e <= ne; e++) {
      x = name[e]
      for (r = 1; r <= rounds; r++) {
        ta = secs[r, "a", x]; tb = secs[r, "b", x]
        ratio[r] = ta > 0 ? tb / ta : (tb > 0 ? 99 : 1)  # 0.000 s on both sides: equal
      }
      for (i = 1; i <= 2 * rounds; i++) { a[i] = time["a", x, i]; b[i] = time["b", x, i] }
      line(x)
      if (changed[x])
        printf "aviso: %s não gravou o mesmo número de linhas em todas as execuções\n", x > "/dev/stderr"
      else if (written["a", x] != written["b", x])
        printf "aviso: %s gravou %d linhas com A e %d com B: não é o mesmo trabalho\n", x,
          written["a", x], written["b", x] > "/dev/stderr"
    }
    for (r = 1; r <= rounds; r++) ratio[r] = total[r, "b"] / total[r, "a"]
    for (i = 1; i <= 2 * rounds; i++) { a[i] = runtotal["a", i]; b[i] = runtotal["b", i] }
    line("total")
  }' "$figures"
echo "$((SECONDS - started)) s; carga (load average) no início das rodadas $load_start," \
  "no fim $load_end" >&2
