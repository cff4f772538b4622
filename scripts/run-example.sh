#!/usr/bin/env bash
# Sets up, builds once, and runs an example end to end.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh module
.venv/bin/python "examples/${1:-first_steps.py}"
