#!/usr/bin/env bash
# Ferrolite's own SG_IO path against a virtual drive shown as /dev/sg7: a dump through the node
# writes the same image, sub-channel file and CUE sheet as the same dump through the built-in
# virtual host adapter, and the TOC file differs only in its creation time. With an unreadable
# stretch under both methods, with reads the drive ends GOOD before the sectors asked for (in the
# data track and in an audio track), and with a command that hangs and is recovered through the
# abort path.
# The drive list names the node, and --drive /dev/sg7 (and /dev/sr7, when the scanning view links
# that block node to the unit) selects the drive.
# Needs root (a private mount namespace for the scanning view). Exit 77: skipped.
set -uo pipefail
script="$1"
build="$2"
export FERROLITE_BUILD_DIR="${build}"
cli="${build}/app/ferrolite-cli"

if [[ "$(id -u)" != 0 ]] || ! unshare --mount true 2> /dev/null; then
  echo "needs root and mount namespaces: skipped"
  exit 77
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/ferrolite-sgdump.XXXXXX")"
trap 'rm -rf "${work}"' EXIT
cat > "${work}/stretch.json" <<'JSON'
{"timing": {"instant": true}, "faults": [{"kind": "unreadable", "first": 300, "last": 340}]}
JSON
cat > "${work}/short.json" <<'JSON'
{"timing": {"instant": true}, "faults": [{"kind": "short", "first": 300, "last": 302}, {"kind": "short", "first": 2000, "last": 2005}]}
JSON
cat > "${work}/hang.json" <<'JSON'
{"timing": {"instant": true}, "faults": [{"kind": "hang", "lba": 300}, {"kind": "unreadable", "first": 400, "last": 420}]}
JSON

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Both dumps run in the same folder, so that the file names inside the TOC file and CUE sheet agree.
dump_both() {
  local name="$1" sidecar="$2" method="$3"
  local run="${work}/run" node="${work}/${name}-node" adapter="${work}/${name}-adapter"
  mkdir -p "${run}" "${node}" "${adapter}"
  # Exit status 4: the dump ran to its end and names the sectors it could not read.
  (cd "${run}" && "${script}" --sysfs --virtual "demo,${sidecar}" -- \
    "${cli}" dump --drive 0:0:0 --method "${method}" --sub --cue --answer yes --out demo.QST) > "${node}/log" 2>&1
  [[ $? == 4 ]] || fail "${name}: the dump through the node failed: $(tail -5 "${node}/log")"
  mv "${run}"/demo.* "${node}/"
  (cd "${run}" && "${cli}" dump --virtual "demo,${sidecar}" --method "${method}" --sub --cue --answer yes \
    --out demo.QST) > "${adapter}/log" 2>&1
  [[ $? == 4 ]] || fail "${name}: the dump through the adapter failed"
  mv "${run}"/demo.* "${adapter}/"
  grep -qE "^0  (/dev/sr7 \(sg7\)|/dev/sg7)  " < <(cd "${run}" && "${script}" --sysfs -- "${cli}" drives) ||
    fail "${name}: the node is not the first drive of the list"
  for ext in QSI QSS CUE; do
    cmp -s "${node}/demo.${ext}" "${adapter}/demo.${ext}" || fail "${name}: the .${ext} files differ"
  done
  # The creation time is an 8-byte value; nothing else may differ.
  local differing
  differing="$(cmp -l "${node}/demo.QST" "${adapter}/demo.QST" | wc -l)"
  ((differing <= 8)) || fail "${name}: the TOC files differ in ${differing} bytes"
  [[ "$(stat -c %s "${node}/demo.QST")" == "$(stat -c %s "${adapter}/demo.QST")" ]] ||
    fail "${name}: the TOC files differ in size"
  grep -q "^Unreadable sectors: [1-9]" "${node}/log" || fail "${name}: no unreadable sector was named"
  cmp -s <(grep "^Unreadable sectors:" "${node}/log") <(grep "^Unreadable sectors:" "${adapter}/log") ||
    fail "${name}: the unreadable sectors named differ"
}

dump_both nibble "${work}/stretch.json" nibble
dump_both gaps "${work}/stretch.json" gaps
dump_both short "${work}/short.json" nibble
# A read cut short is a failed read: exactly its missing sectors are named, beside the demo disc's
# own damage, in the data track (300-302) and in audio (2000-2005).
grep -qx "Unreadable sectors: 19 (300-302, 600-609, 2000-2005)" "${work}/short-node/log" ||
  fail "short: $(grep "^Unreadable sectors" "${work}/short-node/log")"
dump_both hang "${work}/hang.json" nibble

drives="$(cd "${work}" && "${script}" --sysfs -- "${cli}" drives 2>&1)"
grep -qE "^0  (/dev/sr7 \(sg7\)|/dev/sg7)  " <<< "${drives}" || fail "the drive list does not name /dev/sg7: ${drives}"
nodes=(/dev/sg7)
if "${script}" --sysfs -- test -d /sys/class/scsi_generic/sg7/device/block/sr7; then
  grep -q "^0  /dev/sr7 (sg7)  " <<< "${drives}" || fail "the drive list does not name /dev/sr7: ${drives}"
  nodes+=(/dev/sr7)
else
  echo "the scanning view links no block node to sg7: --drive /dev/sr7 is not tried"
fi
for node in "${nodes[@]}"; do
  by_node="${work}/by-${node##*/}"
  mkdir -p "${by_node}"
  (cd "${by_node}" && "${script}" --sysfs --virtual "demo,${work}/stretch.json" -- \
    "${cli}" dump --drive "${node}" --sub --answer yes --out demo.QST) > "${by_node}/log" 2>&1
  [[ $? == 4 ]] || fail "--drive ${node}: the dump failed: $(tail -5 "${by_node}/log")"
  cmp -s "${by_node}/demo.QSI" "${work}/nibble-adapter/demo.QSI" || fail "--drive ${node}: the image differs"
done

((failures == 0))
