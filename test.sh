#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine (as root) and runs every test of the default build and of the
# AddressSanitizer+UBSan and ThreadSanitizer builds.
set -euo pipefail
cd "$(dirname "$0")"

# shellcheck source=scripts/deps.sh
source scripts/deps.sh
ferrolite_install_deps

# The suites run their tests side by side, one per core: most wait on virtual time or on a child
# process, and the sanitizer builds run several times slower than the default one.
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc)}"

status=0
summary=()
for preset in default asan tsan; do
  echo "=== ${preset}: configure, build, test ==="
  log="$(mktemp)"
  if cmake --workflow --preset "${preset}" --fresh 2>&1 | tee "${log}"; then
    summary+=("${preset}: $(grep -E 'tests passed|tests failed' "${log}" | tail -n 1 || true)")
  else
    status=1
    result="$(grep -E 'tests passed|tests failed' "${log}" | tail -n 1 || true)"
    summary+=("${preset}: FAILED${result:+ (${result})}")
  fi
  rm -f "${log}"
done

# The layer rule on its own line of the summary (the default suite runs it too).
if cmake -DLAYER_MAP=build/default/layer_map.cmake -DSOURCE_ROOT="${PWD}" -P cmake/CheckIncludes.cmake; then
  summary+=("includes: the layer rule holds")
else
  status=1
  summary+=("includes: FAILED")
fi

# Every page and dialog renders, in English and in French, from the default build.
shots="$(mktemp -d)"
if scripts/screenshots.sh "${shots}" >/dev/null && scripts/check-screenshots.sh "${shots}"; then
  summary+=("screenshots: every page and dialog rendered")
else
  status=1
  summary+=("screenshots: FAILED")
fi
rm -rf "${shots}"

# The sources keep the layout of .clang-format.
if scripts/format.sh --check; then
  summary+=("format: every file is formatted")
else
  status=1
  summary+=("format: FAILED")
fi

echo
echo "=== Test summary ==="
printf '%s\n' "${summary[@]}"
exit "${status}"
