#!/usr/bin/env bash
# Each comparison of the launcher with its reference, in alternating rounds within one run, on
# the disk named by --dir (default: the file system of the user's data folder, not tmpfs), and
# a Markdown table of the min/median/max of each ratio with the file system, the date and the
# load. The launcher runs as `olvex host`, as the pages drive it, for the downloads (started with
# the number of transfers at once saved in its settings, as a user's launcher starts), the campus
# install and the channel apply; the Fabric install runs in the benchmark program beside the npm
# peer (tests/peers, after scripts/peers.sh), so its row is printed apart from the table.
#
#   bench/compare.sh [--build build/dev] [--dir DIR] [--rounds 5] [--small 4000] [--size-mb 512]
#                    [--apply-files 2000] [--campus-files 2000]
#                    [--only small|assets|large|campus|apply|fabric|proxy|publish]...
#
# Ratios: for the downloads and the campus install the reference's time over ours (goal at least
# 1), for the apply our time over curl's (goal at most 1.5), for the Fabric install our time over
# the peer's (goal at most 1). The small files are fetched into one folder ("small") and into
# the game's asset layout, objects/<2 hex>/<40 hex> ("assets"). Peak memory is the launcher
# process's peak resident size for one start-up and one group (goal at most 40 MiB).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/dev"
dir=""
rounds=5
small=4000
size_mb=512
apply_files=2000
campus_files=2000
only=()
started=$(date +%s)
while [[ $# -gt 0 ]]; do
  case "$1" in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --dir) dir="$2"; shift 2 ;;
    --rounds) rounds="$2"; shift 2 ;;
    --small) small="$2"; shift 2 ;;
    --size-mb) size_mb="$2"; shift 2 ;;
    --apply-files) apply_files="$2"; shift 2 ;;
    --campus-files) campus_files="$2"; shift 2 ;;
    --only) only+=("$2"); shift 2 ;;
    -h|--help) sed -n '2,18p' "$0"; exit 0 ;;
    *) echo "compare.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
wanted() { [[ ${#only[@]} -eq 0 ]] || [[ " ${only[*]} " == *" $1 "* ]]; }

if [[ -z "$dir" ]]; then
  # The data folder's file system: the launcher keeps its game files there.
  data="${XDG_DATA_HOME:-$HOME/.local/share}"
  mkdir -p "$data"
  dir="$data"
fi
mkdir -p "$dir"
work=$(mktemp -d "$dir/olvex-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT
fstype=$(findmnt -n -o FSTYPE -T "$work" 2>/dev/null || stat -f -c %T "$work")
if [[ "$fstype" == "tmpfs" ]]; then
  echo "compare.sh: $work is on tmpfs; name a folder on a disk with --dir" >&2
fi

log="$work/rounds.txt"
: >"$log"
loads=()
note_load() { loads+=("$(cut -d' ' -f1 /proc/loadavg)"); }
run() {
  note_load
  # Only the round and peak lines are kept; the rest goes to standard error for the curious.
  local status=0
  "$@" 2>&1 | tee -a "$work/output.txt" | grep --line-buffered -E '^(round|peak) ' >>"$log" || status=${PIPESTATUS[0]}
  # A benchmark that failed leaves its rows out; say which, and keep its output.
  if [[ $status -ne 0 ]] || grep -q 'ERROR OCCURRED' "$work/output.txt"; then
    echo "compare.sh: $(basename "$1") failed or skipped a round; its output: $dir/olvex-compare-failed.txt" >&2
    cp "$work/output.txt" "$dir/olvex-compare-failed.txt"
  fi
  note_load
}

# Only the programs of the comparisons asked for need to be built.
programs=()
{ wanted small || wanted assets || wanted large; } && programs+=(bench_host_download_bench)
wanted campus && programs+=(bench_campus_install_bench)
wanted apply && programs+=(bench_modpack_apply_bench)
wanted fabric && programs+=(bench_loader_install_bench)
for program in "${programs[@]}"; do
  [[ -x "$build/bench/$program" ]] || { echo "compare.sh: $build/bench/$program is not built" >&2; exit 1; }
done

# Each benchmark alternates within itself; the file system is the same for all.
# The Fabric install goes first. Run after the others (over a gigabyte written and tens of
# thousands of files removed on the same disk), our install, which flushes its file and its
# folder, took about half as long again, and the peer, which flushes nothing, did not.
if wanted fabric; then
  if [[ -d "$root/tests/peers/node_modules/@xmcl/installer" ]]; then
    run "$build/bench/bench_loader_install_bench" --benchmark_repetitions="$rounds"
  else
    echo "compare.sh: the npm peers are not installed (scripts/peers.sh); the Fabric row is left out" >&2
  fi
fi
if wanted small || wanted assets || wanted large; then
  args=(--rounds="$rounds" --dir="$work" --config=saved)
  layouts=()
  wanted small && layouts+=(flat)
  wanted assets && layouts+=(assets)
  if [[ ${#layouts[@]} -gt 0 ]]; then
    args+=(--small="$small" --parallel=8,64 --layouts="$(IFS=,; echo "${layouts[*]}")")
  else
    args+=(--small=0 --parallel=)
  fi
  wanted large && args+=(--size_mb="$size_mb") || args+=(--size_mb=0)
  run "$build/bench/bench_host_download_bench" "${args[@]}"
fi
if wanted campus; then
  run "$build/bench/bench_campus_install_bench" --benchmark_filter=BM_CampusInstallAgainstCurl \
    --rounds="$rounds" --files="$campus_files" --dir="$work"
fi
if wanted apply; then
  run "$build/bench/bench_modpack_apply_bench" --rounds="$rounds" --files="$apply_files" --dir="$work/apply"
fi

# --- The publish beside curl's multipart upload and `aws s3 cp` (bench_publish_host_bench) ---
# A 256 MiB pack of 264 files through `olvex host` to s3rver over TLS (tests/peers/s3, `npm ci`
# there), 33 parts of 8 MiB, 4 at once; the rounds alternate within the program. Ratios are the
# reference's time over ours (above 1: faster than the reference): our upload beside curl's part
# PUTs at the job's part count and concurrency (goal ≥ 0.95), the whole job beside curl's
# initiate + PUTs + complete and beside `aws s3 cp` of the finished pack (goal ≥ 1.0). Alone:
# `bench/compare.sh --only publish`.
publish_comparison() {
  local program="$build/bench/bench_publish_host_bench"
  [[ -x "$program" ]] || { echo "compare.sh: $program is not built" >&2; return 0; }
  [[ -d "$root/tests/peers/s3/node_modules/s3rver" ]] || {
    echo "compare.sh: s3rver is not installed (npm ci in tests/peers/s3); the publish rows are left out" >&2; return 0; }
  local out="$work/publish.txt" before after
  note_load
  before=$(cut -d' ' -f1 /proc/loadavg)
  "$program" --rounds="$rounds" >"$out" 2>"$work/publish-stderr.txt" || {
    echo "compare.sh: the publish benchmark failed; its output: $dir/olvex-compare-publish-failed.txt" >&2
    cp "$work/publish-stderr.txt" "$dir/olvex-compare-publish-failed.txt"; }
  after=$(cut -d' ' -f1 /proc/loadavg)
  note_load
  python3 - "$out" "$before" "$after" <<'PY'
import statistics, sys
out, before, after = sys.argv[1:]
rounds = {}
for line in open(out):
    kind, name, *values = line.split()
    if kind == "round":
        rounds.setdefault(name, []).append((float(values[0]), float(values[1])))
def spread(values, fmt):
    values = sorted(values)
    return "–".join(fmt % v for v in (values[0], statistics.median(values), values[-1]))
print()
print(f"Publish, load {before}–{after}:")
print()
print("| work | ratio (min–median–max) | goal | ours (ms) | reference (ms) | reference |")
print("|---|---|---|---|---|---|")
for name, what, reference, goal in (
        ("publish-upload", "publish upload, 256 MiB in 33 parts of 8 MiB, 4 at once", "`curl --parallel` part PUTs", "≥ 0.95"),
        ("publish-job-curl", "whole publish job (hash, pack, register, upload, commit, finish)",
         "`curl` initiate + part PUTs + complete", ""),
        ("publish-job", "the same", "`aws s3 cp` of the finished pack", "≥ 1.0")):
    if name not in rounds:
        continue
    pairs = rounds[name]
    print(f"| {what} | {spread([r / o for o, r in pairs], '%.2f')} | {goal} | "
          f"{spread([o for o, _ in pairs], '%.0f')} | {spread([r for _, r in pairs], '%.0f')} | {reference} |")
PY
}
if wanted publish; then publish_comparison; fi

python3 - "$log" "$fstype" "$(date -u +%Y-%m-%d)" "$(nproc)" "$small" "$size_mb" "$apply_files" "$campus_files" \
  "$(( $(date +%s) - started ))" "${loads[@]}" <<'EOF'
import statistics, sys
log, fstype, day, cores, small, size_mb, apply_files, campus_files, seconds, *loads = sys.argv[1:]
rounds, peaks = {}, {}
for line in open(log):
    kind, name, *values = line.split()
    if kind == "round":
        rounds.setdefault(name, []).append((float(values[0]), float(values[1])))
    elif kind == "peak":
        peaks.setdefault(name, []).append(float(values[0]))
# No main comparison ran (--only proxy, --only publish): no table, and no load to print.
if not rounds and not peaks:
    sys.exit(0)

def spread(values, fmt):
    values = sorted(values)
    return "–".join(fmt % v for v in (values[0], statistics.median(values), values[-1]))

small, size_mb, apply_files, campus_files = int(small), int(size_mb), int(apply_files), int(campus_files)
rows = []
# (name, what, reference, ratio of a round, goal)
faster = lambda ours, ref: ref / ours
slower = lambda ours, ref: ours / ref
table = [
    ("small-8", f"{small:,} files of 4–16 KiB with SHA-1, 8 at once", "`curl --parallel`", faster, "≥ 1.0"),
    ("small-64", "the same, 64 at once", "`curl --parallel`", faster, "≥ 1.0"),
    ("assets-8", "the same files in the asset store's layout (`objects/<2 hex>/<40 hex>`), 8 at once",
     "`curl --parallel`", faster, "≥ 1.0"),
    ("assets-64", "the same, 64 at once", "`curl --parallel`", faster, "≥ 1.0"),
    ("small-8-sync", f"{small:,} files of 4–16 KiB with SHA-1, 8 at once", "`curl --parallel` then `sync`", faster, ""),
    ("small-64-sync", "the same, 64 at once", "`curl --parallel` then `sync`", faster, ""),
    ("assets-8-sync", "the same in the asset store's layout, 8 at once", "`curl --parallel` then `sync`", faster, ""),
    ("assets-64-sync", "the same, 64 at once", "`curl --parallel` then `sync`", faster, ""),
    ("large", f"one {size_mb} MiB file with SHA-1", "`curl`", faster, "≥ 1.0"),
    ("large-sync", "the same", "`curl` then `sync`", faster, "≥ 1.0"),
    ("campus", f"campus modpack install, {campus_files:,} files of 4–16 KiB over HTTPS",
     "`curl --parallel` then `sync`", faster, "≥ 1.0"),
    ("apply", f"channel update apply, {apply_files:,} files over HTTPS", "`curl --parallel`", slower, "≤ 1.5 (time)"),
]
# Measured inside the benchmark program, not through `olvex host`: printed apart from the table.
apart = [
    ("fabric", "Fabric install (profile, merge, downloads queued, JSON written)",
     "@xmcl/installer `installFabricByLoaderArtifact`", slower, "≤ 1.0 (time)"),
]
load = f"load {min(map(float, loads)):.1f}–{max(map(float, loads)):.1f}" if loads else "load unknown"
print(f"{day}, {fstype}, {cores} cores, {load} "
      f"(min–median–max of {max((len(v) for v in rounds.values()), default=0)} alternating rounds; "
      f"the run took {int(seconds) // 60} min {int(seconds) % 60} s)")
print()
header = ["| work | ratio (min–median–max) | goal | ours (ms) | reference (ms) | reference |", "|---|---|---|---|---|---|"]

def row(name, what, reference, ratio, goal):
    pairs = rounds[name]
    return (f"| {what} | {spread([ratio(o, r) for o, r in pairs], '%.2f')} | {goal} | "
            f"{spread([o for o, _ in pairs], '%.0f')} | {spread([r for _, r in pairs], '%.0f')} | {reference} |")

print("\n".join(header))
for entry in table:
    if entry[0] in rounds:
        print(row(*entry))
for name, what in (("small-8", "peak memory of `olvex host` (the number at once saved before its start), 8 at once"),
                   ("small-64", "the same, 64 at once"),
                   ("assets-8", "the same in the asset store's layout, 8 at once"),
                   ("assets-64", "the same, 64 at once")):
    if name in peaks:
        print(f"| {what} | {spread(peaks[name], '%.1f')} MiB | ≤ 40 MiB | | | |")
measured_apart = [entry for entry in apart if entry[0] in rounds]
if measured_apart:
    print()
    print("Inside the benchmark program, not through `olvex host` (not a figure for the README's table):")
    print()
    print("\n".join(header))
    for entry in measured_apart:
        print(row(*entry))
EOF

# The browser proxy beside a plain relay: 1 GiB over TLS through `olvex host`'s proxy (GitHub
# acceleration started as a page starts it) against the same through the tests' CONNECT relay
# alone, alternating in each round. Its own table row, after the others, with its own load.
compare_proxy() {
  wanted proxy || return 0
  local program="$build/bench/bench_proxy_host_bench"
  [[ -x "$program" ]] || { echo "compare.sh: $program is not built; the proxy row is left out" >&2; return 0; }
  local before after proxy_log="$work/proxy-rounds.txt"
  before=$(cut -d' ' -f1 /proc/loadavg)
  "$program" --rounds="$rounds" --size_mb=1024 2>>"$work/output.txt" | grep -E '^round proxy ' >"$proxy_log" ||
    { echo "compare.sh: the proxy benchmark failed; its output: $work/output.txt" >&2; return 0; }
  after=$(cut -d' ' -f1 /proc/loadavg)
  python3 - "$proxy_log" "$before" "$after" <<'EOF_PROXY'
import statistics, sys
pairs = [tuple(map(float, line.split()[2:4])) for line in open(sys.argv[1]) if line.strip()]
def spread(values, fmt):
    values = sorted(values)
    return "–".join(fmt % v for v in (values[0], statistics.median(values), values[-1]))
print(f"| browser proxy, 1 GiB over TLS (load {sys.argv[2]}–{sys.argv[3]}) | "
      f"{spread([r / o for o, r in pairs], '%.2f')} | ≥ 0.9 | {spread([o for o, _ in pairs], '%.0f')} | "
      f"{spread([r for _, r in pairs], '%.0f')} | a plain CONNECT relay (tests' relay, 64 KiB copies) |")
EOF_PROXY
}
compare_proxy
