#!/usr/bin/env bash
# Incremental developer loop: configure once into build/dev, rebuild, run both test suites.
# Uses ./.venv, or the venv named by TOLVA_VENV. Extra arguments go to pytest.
set -euo pipefail
cd "$(dirname "$0")/.."
venv="${TOLVA_VENV:-$PWD/.venv}"
jobs="${TOLVA_JOBS:-2}"
if [ ! -f build/dev/CMakeCache.txt ]; then
  cmake -S . -B build/dev -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVA_BUILD_TESTS=ON \
    -DPython_EXECUTABLE="$venv/bin/python" -Dpybind11_DIR="$("$venv/bin/python" -m pybind11 --cmakedir)" >/dev/null
fi
cmake --build build/dev -j "$jobs"
ctest --test-dir build/dev --output-on-failure -j "$jobs" | tail -n 5
PYTHONPATH="$PWD/build/dev" "$venv/bin/python" -m pytest -q -p no:cacheprovider tests/python "$@"
