#!/usr/bin/env bash
# Installs what is missing, builds Brimscope and starts it. The program keeps
# its files (command history, feature store) in its working directory: the
# directory given as the first argument, or the current one.
set -euo pipefail
WORKDIR="$(pwd)"
if [ $# -ge 1 ]; then
  mkdir -p "$1"
  WORKDIR="$(cd "$1" && pwd)"
fi
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target brimscope -j "$(nproc)"

cd "$WORKDIR"
exec "$ROOT/build/app/brimscope"
