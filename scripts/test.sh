#!/usr/bin/env bash
# Installs what is missing, builds everything (tests, benchmarks, fuzz targets), runs the fuzz
# targets briefly and then all tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" dev
"$root/scripts/fuzz.sh"
cd "$root/build/dev"
ctest --output-on-failure -j "$(nproc)" --timeout 600
