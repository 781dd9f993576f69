#!/usr/bin/env bash
# The whole of test262 (test/language and test/built-ins) by execution, in
# chunks: one runner.mjs run per folder (a folder of more than $CHUNK
# tests, default 2,500, is cut into its sub-folders and its own files), so that a run stopped half-way still gives
# the counts of every chunk it finished, and a run started again goes on
# where it stopped. Temporal (not in node 20) comes last.
#
#   bench/test262/full.sh [--summary] [--from N] [--driver-from FILE] [runner options...]
#
# Options go to runner.mjs (e.g. --driver build/bin/jsminify, --levels,
# --known); --summary only adds up what has finished. --from N starts at the
# Nth chunk (counted from 1, in the order `--list` prints) and runs the ones
# before it last. --driver-from FILE: before each chunk, FILE (a jsminify
# driver) is copied to $WORK/driver when it changed, and that copy runs the
# chunk, so a rebuild never changes the driver within a chunk; FILE.txt, when
# there, names the build and is kept beside each chunk's report as
# driver.txt. --list prints the chunks, numbered, and exits. Each chunk's report
# and differing runs are kept in $WORK/<chunk>/ (default
# build-bench/test262-full); remove that folder to run everything again.
# Prints the sums over the finished chunks; exits 1 when a difference is
# left that is not counted apart.
# Slow (hours on two cores): run it with nice -n 15 in the background.
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
T262="${TEST262:-/work/ext/test262}"
WORK="${WORK:-$ROOT/build-bench/test262-full}"
CHUNK="${CHUNK:-2500}"
SUMMARY_ONLY=
LIST_ONLY=
FROM=1
DRIVER_FROM=
while [ $# -gt 0 ]; do
  case "$1" in
    --summary) SUMMARY_ONLY=1 ;;
    --list) LIST_ONLY=1 ;;
    --from)
      FROM="${2:?--from needs a number}"
      shift
      ;;
    --driver-from)
      DRIVER_FROM="${2:?--driver-from needs a file}"
      shift
      ;;
    *) break ;;
  esac
  shift
done
case "$FROM" in '' | *[!0-9]* | 0) echo "full.sh: --from wants a chunk number from 1" >&2; exit 2 ;; esac
[ -f "$T262/harness/assert.js" ] || { echo "full.sh: no test262 at $T262 (set TEST262)" >&2; exit 2; }
[ -d "$HERE/node_modules/js-yaml" ] || npm ci --prefix "$HERE" --no-audit --no-fund --prefer-offline >&2

count() { find "$1" -name '*.js' ! -name '*_FIXTURE*' | wc -l; }

# One chunk a line: "NAME<TAB>PATH,PATH..." (paths under $T262).
chunks() {
  local top d s files
  for top in test/language test/built-ins; do
    for d in "$T262/$top"/*/; do
      d=${d%/}
      if [ "$(count "$d")" -le "$CHUNK" ]; then
        printf '%s\t%s\n' "${d#"$T262"/}" "${d#"$T262"/}"
        continue
      fi
      for s in "$d"/*/; do
        s=${s%/}
        printf '%s\t%s\n' "${s#"$T262"/}" "${s#"$T262"/}"
      done
      files=$(find "$d" -maxdepth 1 -name '*.js' ! -name '*_FIXTURE*' | sort | sed "s|^$T262/||" | paste -sd, -)
      [ -z "$files" ] || printf '%s\t%s\n' "${d#"$T262"/}/(files)" "$files"
    done
  done | awk -F'\t' '{ if ($1 ~ /\/Temporal(\/|$)/) late[++n] = $0; else print } END { for (i = 1; i <= n; ++i) print late[i] }'
}

summary() {
  local reports=() n_chunks
  n_chunks=$(chunks | wc -l)
  mapfile -t reports < <(find "$WORK" -name report.txt 2>/dev/null | sort)
  echo "test262 (test/language and test/built-ins) in $n_chunks chunks: ${#reports[@]} finished"
  [ ${#reports[@]} -gt 0 ] || return 0
  awk '
    FNR == 1 { tests += $4 }
    /^(spaces|safe|smallest) +[0-9]/ {
      if (!($1 in runs)) order[++n] = $1
      runs[$1] += $2; po[$1] += $3; pv[$1] += $4; lost[$1] += $5; gained[$1] += $6
      st[$1] += $7; nm[$1] += $8; kn[$1] += $9; rf[$1] += $10
    }
    END {
      printf "tests %d\n\n", tests
      printf "level     runs    pass orig  pass output  lost  gained  apart:source-text  apart:name  known  refused\n"
      for (i = 1; i <= n; ++i) {
        l = order[i]
        printf "%-8s %6d %10d %12d %5d %7d %18d %11d %6d %8d\n", l, runs[l], po[l], pv[l], lost[l], gained[l], st[l], nm[l], kn[l], rf[l]
      }
    }' "${reports[@]}"
  local left
  # A run's line starts with its level (an error message may go on over
  # more lines).
  left=$(find "$WORK" -name differing.txt -exec cat {} + 2>/dev/null | grep -E '^(spaces|safe|smallest)	' |
    grep -v 'counted apart' || true)
  if [ -n "$left" ]; then
    echo
    echo "differing runs not counted apart ($(printf '%s\n' "$left" | wc -l)):"
    printf '%s\n' "$left" | sed 's/^/  /'
    return 1
  fi
}

if [ -n "$LIST_ONLY" ]; then
  chunks | cut -f1 | nl -w3 -s' '
  exit 0
fi

# Takes up a new build of the driver (between chunks only).
refresh_driver() {
  [ -f "$DRIVER_FROM" ] || { echo "full.sh: no driver at $DRIVER_FROM" >&2; exit 2; }
  cmp -s "$DRIVER_FROM" "$WORK/driver" && return 0
  mkdir -p "$WORK"
  cp "$DRIVER_FROM" "$WORK/driver.new"
  mv -f "$WORK/driver.new" "$WORK/driver"
  if [ -f "$DRIVER_FROM.txt" ]; then cp "$DRIVER_FROM.txt" "$WORK/driver.txt"; else rm -f "$WORK/driver.txt"; fi
  echo "$(date -u +%H:%M:%S) driver: $(cat "$WORK/driver.txt" 2>/dev/null || echo "$DRIVER_FROM")" >&2
}

if [ -z "$SUMMARY_ONLY" ]; then
  DRIVER_ARGS=()
  [ -z "$DRIVER_FROM" ] || DRIVER_ARGS=(--driver "$WORK/driver")
  # Chunks from --from on, then the ones before it.
  while IFS=$'\t' read -r NAME PATHS; do
    DIR="$WORK/$NAME"
    [ -f "$DIR/report.txt" ] && continue
    [ -z "$DRIVER_FROM" ] || refresh_driver
    echo "$(date -u +%H:%M:%S) $NAME" >&2
    mkdir -p "$DIR"
    [ ! -f "$WORK/driver.txt" ] || [ -z "$DRIVER_FROM" ] || cp "$WORK/driver.txt" "$DIR/driver.txt"
    # A chunk with differences exits 1; its report is kept all the same
    node "$HERE/runner.mjs" --test262 "$T262" --paths "$PATHS" --work "$DIR" "${DRIVER_ARGS[@]}" "$@" \
      > "$DIR/log.txt" 2>&1 || true
    [ -f "$DIR/report.txt" ] || echo "full.sh: $NAME gave no report (see $DIR/log.txt)" >&2
    # The minified copies are large; the report and lists are what is kept
    rm -rf "$DIR/out"
  done < <(chunks | awk -v from="$FROM" '{ line[NR] = $0 } END { for (i = from; i <= NR; ++i) print line[i]; for (i = 1; i < from && i <= NR; ++i) print line[i] }')
fi
summary
