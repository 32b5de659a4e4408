#!/usr/bin/env bash
# Installs the reference implementations the differential tests compare against (tests/peers,
# from its lock file) when npm is present. Best effort: without npm or the registry the peer
# tests skip and say why.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
peers="$root/tests/peers"
stamp="$peers/node_modules/.olvex-lock"
command -v npm >/dev/null 2>&1 || { echo "peers: npm not found; the peer tests will skip"; exit 0; }
if [[ -f "$stamp" ]] && cmp -s "$stamp" "$peers/package-lock.json"; then exit 0; fi
if timeout 600 npm ci --prefix "$peers" --no-audit --no-fund --loglevel=error >/dev/null; then
  cp "$peers/package-lock.json" "$stamp"
else
  echo "peers: npm ci failed; the peer tests will skip"
fi
exit 0
