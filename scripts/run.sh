#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job: the example program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
PYTHONPATH="${VESL_BUILD_DIR:-build}/python" /usr/bin/python3 examples/compile_example.py
