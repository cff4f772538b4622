#!/usr/bin/env bash
# Compares the answers of two heads on the seeded generators' queries.
set -euo pipefail
cd "$(dirname "$0")/.."
repo="$PWD"

usage() {
  cat <<'TEXT'
usage: scripts/compare-heads.sh [--messages] [--keep] [--jobs N] BASE [HEAD]

BASE  the commit to compare against (a hash, branch or tag): the head your work started from.
HEAD  the commit to compare; by default the work tree as it is, uncommitted changes included.

Builds the module of each into a temporary folder (Release, the module only), runs the seeded
generators of tests/python on both with scripts/head_queries.py as the work tree has it (every model
kind by every query, the value-validity sequences, dynamic networks and diagrams, sensitivity, value
of information, diagnosis, marginalization, equations, learning, file round trips and damaged files,
memory limits in child processes), and prints:
  - every answer that changed beyond 1e-9 (relative, or absolute below 1), with its family and seed;
  - every refusal that appeared or vanished, and every refusal whose code changed;
  - answers one run has and the other lacks;
  - how many refusals changed only their text (listed with --messages).
Exits 0 when nothing moved, 1 when something did, 2 when a head cannot be built.

  --messages  list the refusals whose text alone changed
  --keep      keep the temporary folder (its path is printed) with both runs' answers
  --jobs N    build and query with N processes (default: the number of processors)
TEXT
}

messages=() keep=0 jobs="$(nproc)" args=()
while [ $# -gt 0 ]; do
  case "$1" in
    -h|--help) usage; exit 0 ;;
    --messages) messages=(--messages) ;;
    --keep) keep=1 ;;
    --jobs) jobs="$2"; shift ;;
    -*) usage >&2; exit 2 ;;
    *) args+=("$1") ;;
  esac
  shift
done
[ ${#args[@]} -ge 1 ] && [ ${#args[@]} -le 2 ] || { usage >&2; exit 2; }
base="$(git rev-parse --verify "${args[0]}^{commit}")" || exit 2
head="${args[1]:-}"
if [ -n "$head" ]; then head="$(git rev-parse --verify "$head^{commit}")" || exit 2; fi

[ -x .venv/bin/python ] || bash scripts/setup.sh
tmp="$(mktemp -d "${TMPDIR:-/tmp}/compare-heads.XXXXXX")"
if [ "$keep" = 1 ]; then echo "Keeping $tmp"; else trap 'rm -rf "$tmp"' EXIT; fi

launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$tmp" CCACHE_NOHASHDIR=1
fi

# build NAME SOURCE: the module of SOURCE into $tmp/NAME-build.
build() {
  local name="$1" source="$2" log="$tmp/$1-build.log"
  echo "Building $name ($3); the compiler's output goes to $log"
  if ! { cmake -S "$source" -B "$tmp/$name-build" -DCMAKE_BUILD_TYPE=Release -DTOLVA_BUILD_TESTS=OFF \
           -DPython_EXECUTABLE="$repo/.venv/bin/python" \
           -Dpybind11_DIR="$("$repo/.venv/bin/python" -m pybind11 --cmakedir)" "${launcher[@]}" &&
         cmake --build "$tmp/$name-build" --target zuvozod -j "$jobs"; } >"$log" 2>&1; then
    echo "Building $name failed; the end of $log:" >&2
    tail -n 30 "$log" >&2
    exit 2
  fi
}

# source NAME COMMIT: the files of COMMIT in $tmp/NAME-src.
source_of() {
  mkdir -p "$tmp/$1-src"
  git archive "$2" | tar -x -C "$tmp/$1-src"
}

source_of base "$base"
build base "$tmp/base-src" "$base"
if [ -n "$head" ]; then
  source_of head "$head"
  build head "$tmp/head-src" "$head"
else
  build head "$repo" "the work tree"
fi

for name in base head; do
  echo "Querying $name"
  PYTHONPATH="$tmp/$name-build" .venv/bin/python scripts/head_queries.py run "$tmp/$name.jsonl" --jobs "$jobs"
done
echo
status=0
.venv/bin/python scripts/head_queries.py compare "$tmp/base.jsonl" "$tmp/head.jsonl" "${messages[@]}" || status=$?
exit "$status"
