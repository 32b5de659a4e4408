#!/usr/bin/env bash
# Installs what is missing, checks the module order of the includes, builds everything (tests, benchmarks, fuzz targets), runs the fuzz
# targets briefly, then all tests, then the task system's tests and the tray pop-up's thread test once more under
# ThreadSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
# The module order and the include loops (scripts/layer-loops.txt lists the ones that stand).
python3 "$root/scripts/check_layers.py"
"$root/scripts/build.sh" dev
"$root/scripts/peers.sh"
"$root/scripts/fuzz.sh"
"$root/scripts/build.sh" tsan --target test_tasks test_tray_popup_threads
cd "$root/build/dev"
ctest --output-on-failure -j "$(nproc)" --timeout 600
# The task tests that start the launcher start the dev build's: the ThreadSanitizer build holds
# the task system and its tests, not a second launcher.
OLVEX_EXECUTABLE="$root/build/dev/src/main/olvex" \
TSAN_OPTIONS="halt_on_error=1 suppressions=$root/scripts/tsan.supp ${TSAN_OPTIONS:-}" "$root/build/tsan/tests/test_tasks" --gtest_brief=1
TSAN_OPTIONS="halt_on_error=1 suppressions=$root/scripts/tsan.supp ${TSAN_OPTIONS:-}" "$root/build/tsan/tests/test_tray_popup_threads" --gtest_brief=1
