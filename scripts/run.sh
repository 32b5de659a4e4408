#!/usr/bin/env bash
# Installs what is missing, builds the launcher and runs it with the given arguments.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" dev --target olvex
exec "$root/build/dev/src/main/olvex" "$@"
