#!/usr/bin/env bash
# Runs a command with virtual drives as device nodes: starts ferrolite-vdrive on a socket in a
# temporary folder, runs COMMAND with libferrolite-preload.so preloaded (target 0 as /dev/sg7 and
# /dev/sr7, target 1 as /dev/sg8 and /dev/sr8, ...), stops the daemon and returns COMMAND's status.
#
#   scripts/with-vdrive.sh [--sysfs] [--virtual SOURCE[,SIDECAR]]... -- COMMAND ARGS...
#
# Without --virtual there is one drive with the demo disc. --sysfs (root only) also shows the nodes
# where scanning programs (Ferrolite's own drive list among them) look for SCSI generic units: the
# command runs in a private mount namespace whose /sys/class has scsi_generic and scsi_host entries
# for the virtual drives (host 100, target t as 100:0:t:0) beside the machine's other classes. FERROLITE_BUILD_DIR names the build
# that holds the daemon and the library (default: build/default beside this script).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${FERROLITE_BUILD_DIR:-${here}/../build/default}"
daemon="${build}/app/vdrive/ferrolite-vdrive"
library="${build}/preload/libferrolite-preload.so"
first_node=7

usage() {
  echo "usage: $0 [--sysfs] [--virtual SOURCE[,SIDECAR]]... -- COMMAND ARGS..." >&2
  exit 2
}

drives=()
sysfs=0
while (($# > 0)); do
  case "$1" in
    --sysfs)
      sysfs=1
      shift
      ;;
    --virtual)
      (($# >= 2)) || usage
      drives+=(--virtual "$2")
      shift 2
      ;;
    --)
      shift
      break
      ;;
    *) usage ;;
  esac
done
(($# > 0)) || usage
((${#drives[@]} > 0)) || drives=(--virtual demo)

for f in "${daemon}" "${library}"; do
  [[ -e "${f}" ]] || { echo "$0: ${f} not found (build first, or set FERROLITE_BUILD_DIR)" >&2; exit 2; }
done
library="$(cd "$(dirname "${library}")" && pwd)/$(basename "${library}")"

folder="$(mktemp -d "${TMPDIR:-/tmp}/ferrolite-vdrive.XXXXXX")"
socket="${folder}/socket"
daemon_pid=""
cleanup() {
  if [[ -n "${daemon_pid}" ]]; then
    kill -TERM "${daemon_pid}" 2>/dev/null || true
    wait "${daemon_pid}" 2>/dev/null || true
  fi
  rm -rf "${folder}"
}
trap cleanup EXIT

"${daemon}" --socket "${socket}" "${drives[@]}" > "${folder}/daemon.log" 2>&1 &
daemon_pid=$!

# Up to 10 s for the socket to appear.
for _ in $(seq 100); do
  [[ -S "${socket}" ]] && break
  if ! kill -0 "${daemon_pid}" 2>/dev/null; then
    cat "${folder}/daemon.log" >&2
    daemon_pid=""
    exit 3
  fi
  sleep 0.1
done
[[ -S "${socket}" ]] || { echo "$0: the daemon did not start" >&2; cat "${folder}/daemon.log" >&2; exit 3; }

nodes=""
count=$((${#drives[@]} / 2))
for ((t = 0; t < count; t++)); do
  n=$((first_node + t))
  nodes+="${nodes:+,}/dev/sg${n}=${t},/dev/sr${n}=${t}"
done

status=0
export FERROLITE_VDRIVE_SOCKET="${socket}" FERROLITE_VDRIVE_NODES="${nodes}"
if ((sysfs == 0)); then
  LD_PRELOAD="${library}${LD_PRELOAD:+:${LD_PRELOAD}}" "$@" || status=$?
  exit "${status}"
fi

# The fake view: the real /sys/class stays reachable under the folder, every class but the two
# faked ones is a link into it, and the view is bound over /sys/class in this namespace only.
unshare --mount --propagation private -- bash -euo pipefail -c '
  folder="$1" first="$2" count="$3" library="$4"
  shift 4
  mkdir -p "${folder}/real" "${folder}/view/scsi_generic" "${folder}/view/scsi_host/host100" "${folder}/devices"
  mount --bind /sys/class "${folder}/real"
  for entry in "${folder}"/real/*; do
    name="${entry##*/}"
    [[ "${name}" == scsi_generic || "${name}" == scsi_host ]] || ln -s "${entry}" "${folder}/view/${name}"
  done
  echo ferrolite-vdrive > "${folder}/view/scsi_host/host100/proc_name"
  for ((t = 0; t < count; t++)); do
    unit="${folder}/devices/100:0:${t}:0"
    # As the kernel shows a unit that the CD-ROM driver has bound: its block node under block/.
    mkdir -p "${unit}/block/sr$((first + t))" "${folder}/view/scsi_generic/sg$((first + t))"
    echo 5 > "${unit}/type"
    ln -s "${unit}" "${folder}/view/scsi_generic/sg$((first + t))/device"
  done
  mount --bind "${folder}/view" /sys/class
  LD_PRELOAD="${library}${LD_PRELOAD:+:${LD_PRELOAD}}" exec "$@"
' with-vdrive "${folder}" "${first_node}" "${count}" "${library}" "$@" || status=$?
exit "${status}"
