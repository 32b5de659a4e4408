#!/usr/bin/env bash
# Installs the reference implementations the differential tests compare against (tests/peers,
# from its lock file) when npm is present. Best effort: without npm or the registry the peer
# tests skip and say why.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
command -v npm >/dev/null 2>&1 || { echo "peers: npm not found; the peer tests will skip"; exit 0; }
# Each folder with a lock file is one set of peers.
for peers in "$root/tests/peers" "$root/tests/peers/nbt" "$root/tests/peers/mod-parser" "$root/tests/peers/proxy-chain" "$root/tests/peers/s3"; do
  stamp="$peers/node_modules/.olvex-lock"
  if [[ -f "$stamp" ]] && cmp -s "$stamp" "$peers/package-lock.json"; then continue; fi
  if timeout 600 npm ci --prefix "$peers" --no-audit --no-fund --loglevel=error >/dev/null; then
    cp "$peers/package-lock.json" "$stamp"
  else
    echo "peers: npm ci failed in ${peers#$root/}; its peer tests will skip"
  fi
done
exit 0
