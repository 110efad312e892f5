#!/usr/bin/env bash
# scripts/with-vdrive.sh with the daemon and library of one build: sg_inq sees the virtual drive,
# a second drive gets the next nodes, and the command's exit status comes back. Exit 77: skipped.
set -uo pipefail
script="$1"
export FERROLITE_BUILD_DIR="$2"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if command -v sg_inq > /dev/null; then
  out="$("${script}" -- sg_inq /dev/sg7 2>&1)" || fail "sg_inq exited non-zero: ${out}"
  grep -q "Vendor identification: FERROLIT" <<< "${out}" || fail "sg_inq vendor: ${out}"
  grep -q "Product identification: Virtual CD-ROM" <<< "${out}" || fail "sg_inq product: ${out}"
else
  echo "sg_inq not installed (Debian package sg3-utils): that part is skipped"
fi

"${script}" --virtual demo --virtual empty -- sh -c 'test -c /dev/sg8 && test -b /dev/sr8 && ! test -e /dev/sg9' ||
  fail "the second drive is /dev/sg8 and /dev/sr8, and there is no third"

"${script}" -- sh -c 'exit 7'
status=$?
((status == 7)) || fail "the command's exit status 7 came back as ${status}"

"${script}" --virtual /nonexistent.cue -- true 2> /dev/null && fail "a drive that cannot be loaded is an error"

((failures == 0))
