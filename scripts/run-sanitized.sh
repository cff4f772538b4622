#!/usr/bin/env bash
# Builds the engine tests and the module with AddressSanitizer and UBSan and runs both test suites.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs="${TOLVA_JOBS:-$(nproc)}"
pybind11_dir="$(.venv/bin/python -m pybind11 --cmakedir)"
mkdir -p build
log=build/asan-build.log
echo "Building with the sanitizers, $jobs jobs; the compiler's output goes to $log"
status=0
{
  cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVA_SANITIZE=ON -DTOLVA_BUILD_TESTS=ON \
    -DPython_EXECUTABLE="$PWD/.venv/bin/python" -Dpybind11_DIR="$pybind11_dir" &&
    cmake --build build/asan -j "$jobs"
} 2>&1 | tee "$log" | bash scripts/progress.sh || status=$?
if [ "$status" -ne 0 ]; then
  echo "Build failed; the end of $log:" >&2
  tail -n 40 "$log" >&2
  exit "$status"
fi
echo "Built; running the engine tests, then the binding tests"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build/asan --output-on-failure -j "$jobs"
# The interpreter itself is not instrumented: preload the runtime and leave leak checks to the engine tests.
ASAN_OPTIONS=detect_leaks=0 LD_PRELOAD="$(g++ -print-file-name=libasan.so) $(g++ -print-file-name=libubsan.so)" \
  PYTHONPATH="$PWD/build/asan" .venv/bin/python -m pytest -q -p no:cacheprovider tests/python
