#!/usr/bin/env bash
# Prepares a machine for building and testing: system packages and a .venv on Python 3.13.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake g++ make libexpat1-dev libgtest-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing system packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
fi

if [ ! -x .venv/bin/python ]; then
  py=""
  for c in "${PYTHON313:-}" /root/.pyenv/versions/3.13.0/bin/python3 "$(command -v python3.13 || true)"; do
    if [ -n "$c" ] && [ -x "$c" ]; then py="$c"; break; fi
  done
  if [ -z "$py" ] && command -v pyenv >/dev/null 2>&1; then
    py="$(pyenv root)/versions/3.13.0/bin/python3"
  fi
  [ -n "$py" ] && [ -x "$py" ] || { echo "Python 3.13 not found (set PYTHON313)" >&2; exit 1; }
  echo "Creating .venv with $py"
  "$py" -m venv .venv
fi
echo "Installing the Python packages the build and the tests use into .venv"
.venv/bin/python -m pip install -q --disable-pip-version-check \
  "pybind11>=2.13" "scikit-build-core>=0.10" numpy pandas pytest
