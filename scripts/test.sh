#!/usr/bin/env bash
# Installs what is missing, builds Brimscope twice (a normal build and one
# with AddressSanitizer and UndefinedBehaviorSanitizer) and runs every test
# in both; then builds the tests of the threaded code alone with
# ThreadSanitizer and runs them.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"

bash scripts/install-deps.sh

JOBS="$(nproc)"
# run_suite dir [cmake options] [-- ctest options]
run_suite() {
  local dir="$1"; shift
  local configure=() tests=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do configure+=("$1"); shift; done
  [ $# -gt 0 ] && shift && tests=("$@")
  cmake -S . -B "$dir" -G Ninja "${configure[@]}"
  cmake --build "$dir" -j "$JOBS"
  (cd "$dir" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$JOBS" --timeout 600 "${tests[@]}")
}

echo "== normal build =="
run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== AddressSanitizer + UndefinedBehaviorSanitizer build =="
run_suite build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIMSCOPE_SANITIZE=ON
echo "== ThreadSanitizer build (the tests of the threaded code) =="
# The killed-save test forks a writer hundreds of times and runs no thread.
run_suite build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIMSCOPE_TSAN=ON -- -E '^FeatureStore\.SaveKilled'
