#!/usr/bin/env bash
# One build into build/release, installed into .venv.
#   bash scripts/build.sh          the engine, its tests and the module (what the tests need)
#   bash scripts/build.sh module   the engine and the module only (what the examples need)
# Both use one configuration, so building the module first and everything later compiles nothing twice.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${TOLVA_JOBS:-$(nproc)}"
what="${1:-all}"
targets=()
case "$what" in
  all) ;;
  module) targets=(-Cbuild.targets=zuvozod) ;;
  *) echo "usage: scripts/build.sh [all|module]" >&2; exit 2 ;;
esac
mkdir -p build
log=build/release-build.log
echo "Building ($what) with $jobs jobs; the compiler's output goes to $log"
# pip shows the compiler's progress only when verbose; keep all of it in the log and print one line
# per tenth of the way.
status=0
CMAKE_BUILD_PARALLEL_LEVEL="$jobs" .venv/bin/python -m pip install -v --disable-pip-version-check \
  --no-build-isolation \
  -Cbuild-dir=build/release \
  -Ccmake.define.TOLVA_BUILD_TESTS=ON \
  "${targets[@]}" \
  . 2>&1 | tee "$log" | bash scripts/progress.sh || status=$?
if [ "$status" -ne 0 ]; then
  echo "Build failed; the end of $log:" >&2
  tail -n 40 "$log" >&2
  exit "$status"
fi
echo "Built and installed into .venv"
