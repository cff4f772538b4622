#!/usr/bin/env bash
# One build: the engine, its tests and the module, installed into .venv.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${TOLVA_JOBS:-$(nproc)}"
CMAKE_BUILD_PARALLEL_LEVEL="$jobs" .venv/bin/python -m pip install -q --disable-pip-version-check \
  --no-build-isolation \
  -Cbuild-dir=build/release \
  -Ccmake.define.TOLVA_BUILD_TESTS=ON \
  .
