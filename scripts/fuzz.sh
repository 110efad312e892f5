#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan+UBSan) and runs each for a while.
# Usage: scripts/fuzz.sh [seconds per target, default 60] [target ...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
cmake --preset fuzz >/dev/null
mapfile -t targets < <(if (($#)); then printf '%s\n' "$@"; else
  sed -n 's/^ferrolite_fuzzer(\([A-Za-z0-9_]*\).*/\1/p' tests/fuzz/CMakeLists.txt; fi)
cmake --build --preset fuzz --target "${targets[@]}"
for t in "${targets[@]}"; do
  corpus="build/fuzz/corpus/${t}"
  mkdir -p "${corpus}"
  echo "=== ${t}: ${seconds} s ==="
  "build/fuzz/tests/fuzz/${t}" -max_total_time="${seconds}" -print_final_stats=1 "${corpus}" 2>&1 |
    grep -E 'stat::number_of_executed_units|stat::peak_rss_mb|ERROR|SUMMARY' || true
done
