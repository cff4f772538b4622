#!/usr/bin/env bash
# Compares the answers of two heads on the seeded generators' queries.
set -euo pipefail
cd "$(dirname "$0")/.."
repo="$PWD"

usage() {
  cat <<'TEXT'
usage: scripts/compare-heads.sh [--expect FILE] [--messages] [--keep] [--jobs N] [--rounds N]
                                [--measured-seeds N] [--no-costs] BASE [HEAD]

BASE  the commit to compare against (a hash, branch or tag): the head your work started from.
HEAD  the commit to compare; by default the work tree as it is, uncommitted changes included.

Builds the module of each into a temporary folder (Release, the module only), runs the seeded
generators of tests/python on both with scripts/head_queries.py as the work tree has it (every model
kind by every query, the value-validity sequences, dynamic networks and diagrams, sensitivity, value
of information, diagnosis, marginalization, equations, learning, file round trips and damaged files,
memory limits in child processes, and the families of what a change costs beside its answers:
several generated networks held and updated (the memory held afterwards and at the peak beyond the
built networks), the least address space of a dynamic update at 1, 2 and 4 threads, an update under
half the address space it needs, positions at both edges of the integer range in every writable
format, cases deleted by name and by index), then measures each family's memory and time, and
prints:
  - every answer that changed beyond 1e-9 (relative, or absolute below 1), with its family and seed;
  - every refusal that appeared or vanished, and every refusal whose code changed;
  - answers one run has and the other lacks;
  - every figure of memory a family measures itself (least address space, memory held after
    updates) that rose by more than 5% and 2 MB;
  - each family's peak resident memory and CPU time under each head, best of the rounds, and every
    family whose peak rose by more than 5% and 2 MB, or whose CPU time rose by more than 1.2 times,
    in every round (each round's head against that round's base);
  - how many refusals changed only their text (listed with --messages).
Both heads' answers are judged against exact answers of the models as they stand (tests/python/
model_oracle.py) in the families kinds, bn, diagram, dynamic and the sequence families but sequence
equation: every valid value (beliefs from the joint distribution, a dynamic network unrolled, influence
diagrams by backward induction), which values must be valid after an update, the update's status,
P(e), the most probable explanation, annealed MAP's probabilities, marginalization, sensitivity at
the tables' present values, value of information, diagnosis in a Bayesian network under an exact
algorithm (the faults' and the tests' probabilities), and what the network reports of its model
against what the calls set. Exact algorithms are held to 1e-9, samplers to 0.25 where samples x P(e)
>= 200 (else not judged); loopy propagation, diagnosis elsewhere, dynamic diagrams and equation, CAST
and DeMorgan nodes are not judged. The report says for every difference which head is right (base
right, head right, both wrong, neither judged) and lists apart every answer of the head the oracle
contradicts; docs/development.md says what is read from the calls and what from the network.
Exits 0 when nothing moved (with --expect: when every difference is expected) and the oracle contradicts
no answer of the head, 1 otherwise, 2 when a head cannot be built.

Memory and time: each family runs in a process of its own started from a small parent (the kernel
keeps across exec the high-water mark of the process a child was spawned from), its seeds one after
another (every seed the answers use, or the first --measured-seeds of them), at one thread
(TOLVA_THREADS=1; the address-space family sets its own counts), the two heads in turn within each
of --rounds rounds. The peak and the CPU time (user and system, the family's waited-for probes
included) are the kernel's accounting of the process, read by wait4.

  --expect FILE        the differences the change intends. They are counted per line of FILE; every
                       other difference is listed in full under "Unexplained". Each line is
                           PATTERN<TAB>REASON
                       or  PATTERN<TAB>KINDS<TAB>REASON
                       where PATTERN matches the key of a difference, "FAMILY seed=N | QUERY" for an
                       answer ("FAMILY | peak resident memory", "FAMILY | CPU time" for a measured
                       cost): a glob on the whole key (* any text, ? one character, [[] a bracket),
                       or re:REGEX searched in it. KINDS, comma-separated, limits the line to those
                       kinds of difference: answer changed, refusal appeared, refusal vanished, code
                       changed, one run only, memory, time (by default all). The first line that
                       matches explains a difference. Blank lines and lines starting with # are
                       skipped. A difference where the head's answer is contradicted by the
                       oracle is never expected. For example (the gaps are tabs):
                           # the writers keep a position at the edge of the range
                           edge positions seed=* | *	answer changed	the centre no longer wraps
                           files seed=* | round trip .*	answer changed	the same fix, in the old family
                           held networks | peak resident memory	memory	each copy keeps its join tree between updates
                           memory seed=*	refusal vanished	a dropped network's free memory counts as obtainable
                           limited update *	refused at once where the fallback took minutes
                           re:^(bn|dynamic) seed=\d+ \| marginalize \w+$	refusal vanished	the node's own evidence goes with it
  --messages           list the refusals whose text alone changed
  --keep               keep the temporary folder (its path is printed) with both runs' answers and costs
  --jobs N             build, query and measure with N processes (default: the number of processors)
  --rounds N           rounds of the measured pass (default 3)
  --measured-seeds N   only the first N seeds of each family in the measured pass (default: all; a
                       quicker pass, whose small families then weigh little beside starting Python)
  --no-costs           compare the answers only
TEXT
}

messages=() expect=() keep=0 jobs="$(nproc)" rounds=3 seeds=0 costs=1 args=()
while [ $# -gt 0 ]; do
  case "$1" in
    -h|--help) usage; exit 0 ;;
    --messages) messages=(--messages) ;;
    --expect) [ -r "${2:-}" ] || { echo "cannot read the expectations file ${2:-}" >&2; exit 2; }
              expect=(--expect "$(realpath "$2")"); shift ;;
    --keep) keep=1 ;;
    --jobs) jobs="$2"; shift ;;
    --rounds) rounds="$2"; shift ;;
    --measured-seeds) seeds="$2"; shift ;;
    --no-costs) costs=0 ;;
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
cost_args=()
if [ "$costs" = 1 ]; then
  echo "Measuring memory and time: $rounds rounds"
  .venv/bin/python scripts/head_queries.py measure "$tmp/costs.json" --build "base=$tmp/base-build" \
    --build "head=$tmp/head-build" --rounds "$rounds" --seeds "$seeds" --jobs "$jobs"
  cost_args=(--costs "$tmp/costs.json")
fi
echo
status=0
.venv/bin/python scripts/head_queries.py compare "$tmp/base.jsonl" "$tmp/head.jsonl" "${messages[@]}" \
  "${cost_args[@]}" "${expect[@]}" || status=$?
exit "$status"
