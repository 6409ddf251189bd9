#!/usr/bin/env bash
# Builds Orvex and runs every test: unit and X tests, the unit tests again
# under AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzz targets
# for a bounded time (ORVEX_FUZZ_SECONDS, default 25 per target, half the
# cores at a time).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh test

jobs=$(nproc 2>/dev/null || echo 2)
# The tests' builds look for installed themes in a data directory of their
# own, so that an Orvex installed on this machine cannot change what they find.
# Their trees have names of their own too: build/ is the one the README
# installs from, and it must not carry that directory into an install.  Each
# tree's directory lies inside the tree itself, which is what makes
# cmake --install refuse to run from it.
data() { echo "-DORVEX_DATA_DIR=$PWD/$1/no-installed-data"; }

echo "== build"
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$(data build-test)" >/dev/null
cmake --build build-test -j "$jobs"

echo "== unit and X tests"
ctest --test-dir build-test --output-on-failure -j "$jobs" --timeout 300

echo "== unit tests under ASan and UBSan"
cmake -S . -B build-test-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVEX_SANITIZE=ON \
  "$(data build-test-asan)" >/dev/null
cmake --build build-test-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-test-asan -L unit --output-on-failure -j "$jobs" --timeout 300

echo "== fuzz targets"
CXX=clang++ cmake -S . -B build-test-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORVEX_FUZZ=ON -DORVEX_TESTS=OFF "$(data build-test-fuzz)" >/dev/null
cmake --build build-test-fuzz -j "$jobs"
seconds=${ORVEX_FUZZ_SECONDS:-25}
# Half the cores, one target on each: the stage stays within a few minutes.
fuzz_jobs=$((jobs / 2 > 0 ? jobs / 2 : 1))
fuzz_logs=$(mktemp -d)
fuzz_one() {
  local target=$1 name work
  name=$(basename "$target")
  work=$(mktemp -d)
  [ -d "tests/fuzz/corpus/$name" ] && cp -r "tests/fuzz/corpus/$name/." "$work/"
  # A target's dictionary, when it has one.
  local dict=()
  [ -f "tests/fuzz/$name.dict" ] && dict=(-dict="$PWD/tests/fuzz/$name.dict")
  # Absolute paths: some targets change directory to a scratch one.
  local status=0
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "${dict[@]}" \
    -artifact_prefix="$PWD/build-test-fuzz/findings-ci/$name-" "$work" >"$fuzz_logs/$name.log" 2>&1 ||
    status=$?
  rm -rf "$work"
  echo "$status" >"$fuzz_logs/$name.status"
}
echo "-- every target for ${seconds}s, $fuzz_jobs at a time"
mkdir -p build-test-fuzz/findings-ci
names=()
for target in build-test-fuzz/tests/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  while [ "$(jobs -rp | wc -l)" -ge "$fuzz_jobs" ]; do wait -n || true; done
  fuzz_one "$target" &
  names+=("$(basename "$target")")
done
wait
fuzz_failed=()
for name in "${names[@]}"; do
  echo "-- $name"
  tail -n 15 "$fuzz_logs/$name.log"
  [ "$(cat "$fuzz_logs/$name.status" 2>/dev/null)" = 0 ] || fuzz_failed+=("$name")
done
rm -rf "$fuzz_logs"
if [ ${#fuzz_failed[@]} -gt 0 ]; then
  echo "== fuzz findings in: ${fuzz_failed[*]} (inputs in build-test-fuzz/findings-ci)" >&2
  exit 1
fi
echo "== all tests passed"
