#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job: compiles an example
# program and prints the report and a summary of the image. Arguments go to
# examples/compile_example.py, e.g.
#   bash scripts/run.sh examples/pulse_sequence.vesl --device VANTOR8 --samplerate 2.4e9
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
PYTHONPATH="${VESL_BUILD_DIR:-build}/python" /usr/bin/python3 examples/compile_example.py "$@"
