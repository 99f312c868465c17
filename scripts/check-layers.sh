#!/usr/bin/env bash
# The rooms of the code and the one way their includes run: a room includes its own files and
# the rooms below it, never a room above it or beside it.
#   scripts/check-layers.sh          lists every include that runs the wrong way (status 1)
#   scripts/check-layers.sh --dot    the drawing: rooms as boxes, includes between them as
#                                    arrows (Graphviz: ... --dot | dot -Tsvg > rooms.svg)
set -euo pipefail
cd "$(dirname "$0")/.."

# Lowest first. Rooms of one level may not include each other.
levels=(
  "platform"
  "source"
  "export/mapping"
  "export/target"
  "export/lookups"
  "export/run"
  "export/registers export/documents"
  "export/exporters"
  "cli app tools"
  "tests"
  "bench"
)

mode=${1:-check}
sources() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files '*.h' '*.cpp'
  else
    find . -path ./build -prune -o \( -name '*.h' -o -name '*.cpp' \) -print | sed 's|^\./||'
  fi
}

# "file included" pairs, judged in one pass.
sources | xargs awk '/^#include "/ { split($0, q, "\""); print FILENAME, q[2] }' |
  awk -v levels="$(printf '%s\n' "${levels[@]}")" -v mode="$mode" '
    BEGIN {
      n = split(levels, line, "\n")
      for (i = 1; i <= n; i++) { k = split(line[i], rooms, " "); for (j = 1; j <= k; j++) level[rooms[j]] = i }
    }
    function room(path,    r, best) {
      best = ""
      for (r in level)
        if ((path == r || index(path, r "/") == 1 || index(path, r ".") == 1) && length(r) > length(best)) best = r
      return best
    }
    {
      from = room($1); to = room($2)
      if (from == "" || to == "" || from == to) next
      edge[from " -> " to] = 1
      if (level[to] >= level[from]) { printf "%s inclui %s: %s não pode incluir %s\n", $1, $2, from, to > "/dev/stderr"; wrong = 1 }
    }
    END {
      if (mode == "--dot") {
        print "digraph rooms {"; print "  rankdir=BT; node [shape=box];"
        for (e in edge) { split(e, p, " -> "); printf "  \"%s\" -> \"%s\";\n", p[1], p[2] | "sort" }
        close("sort"); print "}"
      }
      exit wrong
    }'
