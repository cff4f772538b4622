#!/usr/bin/env bash
# Sets up, builds once, and runs every test: the engine tests under CTest, then the binding tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
ctest --test-dir build/release --output-on-failure -j "${TOLVA_JOBS:-$(nproc)}"
.venv/bin/python -m pytest -q -p no:cacheprovider tests/python
