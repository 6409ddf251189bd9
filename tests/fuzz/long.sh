#!/usr/bin/env bash
# Runs every fuzz target for longer (MINUTES each, default 30), in parallel
# up to one target per core, and prints each target's runs, coverage and findings.
# Usage: bash tests/fuzz/long.sh [MINUTES] [TARGET...]
# The corpora grow in build-test-fuzz/corpus-long/<target> (kept between runs,
# seeded from tests/fuzz/corpus/<target>); findings land in
# build-test-fuzz/findings/<target>, the logs in build-test-fuzz/logs-long (or
# ORVEX_FUZZ_LOGS).  A target
# that finds a crash is started again on its corpus until its time is up.
set -euo pipefail
cd "$(dirname "$0")/../.."

minutes=${1:-30}
shift || true
case "$minutes" in
  '' | *[!0-9]*) echo "usage: bash tests/fuzz/long.sh [MINUTES] [TARGET...]" >&2; exit 2 ;;
esac

CXX=clang++ cmake -S . -B build-test-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORVEX_FUZZ=ON -DORVEX_TESTS=OFF "-DORVEX_DATA_DIR=$PWD/build-test-fuzz/no-installed-data" >/dev/null
cmake --build build-test-fuzz -j "${ORVEX_BUILD_JOBS:-8}" >/dev/null

targets=()
if [ $# -gt 0 ]; then
  for name in "$@"; do targets+=("build-test-fuzz/tests/fuzz/$name"); done
else
  for target in build-test-fuzz/tests/fuzz/fuzz_*; do
    [ -x "$target" ] && targets+=("$target")
  done
fi
cores=$(nproc 2>/dev/null || echo 2)
jobs=${ORVEX_FUZZ_JOBS:-$cores}
logs=${ORVEX_FUZZ_LOGS:-build-test-fuzz/logs-long}
mkdir -p "$logs"
# Findings of earlier runs stay, but only this run's are counted.
stamp=$logs/started
touch "$stamp"

# One target for its whole time: restarted after each finding, its corpus kept.
run_one() {
  local target=$1 name
  name=$(basename "$target")
  # Absolute paths: some targets change directory to a scratch one.
  local corpus=$PWD/build-test-fuzz/corpus-long/$name findings=$PWD/build-test-fuzz/findings/$name
  mkdir -p "$corpus" "$findings"
  [ -d "tests/fuzz/corpus/$name" ] && cp -rn "tests/fuzz/corpus/$name/." "$corpus/"
  local dict=()
  [ -f "tests/fuzz/$name.dict" ] && dict=(-dict="$PWD/tests/fuzz/$name.dict")
  : >"$logs/$name.log"
  local end=$(($(date +%s) + minutes * 60)) left before after
  while left=$((end - $(date +%s))) && [ "$left" -gt 0 ]; do
    before=$(find "$findings" -type f | wc -l)
    # A smaller quarantine keeps several targets at once within the memory.
    ASAN_OPTIONS=quarantine_size_mb=64:detect_leaks=1 \
      UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
      "$target" -max_total_time="$left" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 "${dict[@]}" -artifact_prefix="$findings/" "$corpus" >>"$logs/$name.log" 2>&1 &&
      break
    after=$(find "$findings" -type f | wc -l)
    # A failure that left no input behind would only fail again.
    [ "$after" -gt "$before" ] || break
    echo "== restarted after a finding" >>"$logs/$name.log"
  done
}

echo "== ${#targets[@]} targets for ${minutes} min each, $jobs at a time (logs in $logs)"
running=0
for target in "${targets[@]}"; do
  run_one "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait || true

# The sum of the executed inputs over the restarts, and the last coverage.
printf '%-18s %12s %8s %8s %8s %9s\n' target runs cov ft corpus findings
status=0
for target in "${targets[@]}"; do
  name=$(basename "$target")
  log=$logs/$name.log
  runs=$(awk '/^stat::number_of_executed_units/ {s += $NF} END {printf "%d", s}' "$log")
  cov=$(awk '{for (i = 1; i < NF; i++) if ($i == "cov:") v = $(i + 1)} END {print v}' "$log")
  ft=$(awk '{for (i = 1; i < NF; i++) if ($i == "ft:") v = $(i + 1)} END {print v}' "$log")
  files=$(find "build-test-fuzz/corpus-long/$name" -type f | wc -l)
  found=$(find "build-test-fuzz/findings/$name" -type f -newer "$stamp" | wc -l)
  printf '%-18s %12s %8s %8s %8s %9s\n' "$name" "$runs" "${cov:--}" "${ft:--}" "$files" "$found"
  [ "$found" -eq 0 ] || status=1
done
for target in "${targets[@]}"; do
  name=$(basename "$target")
  find "build-test-fuzz/findings/$name" -type f -newer "$stamp" -printf 'finding: %p\n'
done
exit "$status"
