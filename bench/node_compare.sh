#!/usr/bin/env bash
# Whole-disc dumps through a virtual drive's device node, Ferrolite beside other programs, one run:
#
#   ferrolite-node    ferrolite-cli dump --drive 0:0:0 --sub --method M   (its SG_IO path to /dev/sg7)
#   ferrolite-inproc  ferrolite-cli dump --virtual CUE,SIDECAR --sub ...  (in-process virtual adapter:
#                     the same dump without the node, the baseline that shows what the node costs)
#   cdrdao-raw        cdrdao read-cd --read-raw --paranoia-mode 0 --device /dev/sg7
#   cdrdao-rw-raw     the same with --read-subchan rw_raw (sub-channel, as Ferrolite's dump reads it)
#   cdrdao-fast-toc   cdrdao-raw with --fast-toc: without its search for pre-gaps and index marks
#   readom-clone      readom dev=/dev/sg7 -clone (raw sectors with P-W)
#   harness-sysfs     scripts/with-vdrive.sh --sysfs -- true: the fixed cost of the node in every
#   harness           scripts/with-vdrive.sh -- true        run above (daemon, namespace, disc load)
#
# The disc is the benchmark disc (bench_disc: 1/3 Mode 1, 2/3 audio) on a virtual drive in instant
# mode. Every program runs under scripts/with-vdrive.sh (its own daemon, started and stopped within
# the timed run) and each run ends with `sync`, so all of them pay for getting their files to disk.
# The programs take turns (A B C D E, A B C D E, ...); a program's files are removed before its run,
# since replacing a large file costs the file system more than writing a new one. The table gives
# each program's median wall time and its ratio to ferrolite-node, and the same less the median of
# the harness the program ran under (net; under load most of the harness's cost is its forks). The
# last round's files are then checked against the disc's BIN: Ferrolite's .QSI (both runs) and
# cdrdao's data file (audio byte-swapped back; records of 2448 bytes with sub-channel) must hold
# exactly the disc, readom's image at least the data track; Ferrolite's two .QSS files must agree. cdrdao takes the last 2 s
# of a data track followed by audio as the audio track's pre-gap, does not read them and puts
# SILENCE 00:02:00 in its TOC: its data file lacks those 150 sectors, and the check allows that.
#
#   sudo bench/node_compare.sh [--reps N] [--mib N] [--method nibble|gaps] [--only NAME,...]
#
# Needs root (the node is shown in sysfs, where Ferrolite's SG_IO path looks, only in a private mount
# namespace), cdrdao and readom (wodim). FERROLITE_BUILD_DIR names the build (default build/default)
# with ferrolite-cli, ferrolite-vdrive, the preload library and bench_disc built; about 3 GB of space
# in $TMPDIR (default /tmp) while it runs.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(realpath "${FERROLITE_BUILD_DIR:-${here}/../build/default}")"
export FERROLITE_BUILD_DIR="${build}"
harness="${here}/../scripts/with-vdrive.sh"
cli="${build}/app/ferrolite-cli"
disc_tool="${build}/bench/bench_disc"
all="ferrolite-node ferrolite-inproc cdrdao-raw cdrdao-rw-raw cdrdao-fast-toc readom-clone harness-sysfs harness"

usage() {
  echo "usage: $0 [--reps N] [--mib N] [--method nibble|gaps] [--only NAME,...]   (names: ${all// /, })" >&2
  exit 2
}

reps=3
mib=700
method=nibble
only="${all}"
while (($# > 0)); do
  case "$1" in
    --reps) (($# >= 2)) && [[ "$2" =~ ^[1-9][0-9]?$ ]] || usage; reps="$2"; shift 2 ;;
    --mib) (($# >= 2)) && [[ "$2" =~ ^[1-9][0-9]{0,2}$ ]] || usage; mib="$2"; shift 2 ;;
    --method) (($# >= 2)) && [[ "$2" == nibble || "$2" == gaps ]] || usage; method="$2"; shift 2 ;;
    --only)
      (($# >= 2)) || usage
      only="${2//,/ }"
      for name in ${only}; do [[ " ${all} " == *" ${name} "* ]] || usage; done
      shift 2
      ;;
    *) usage ;;
  esac
done

[[ "$(id -u)" == 0 ]] || { echo "$0: needs root (the sysfs view of the node)" >&2; exit 2; }
for f in "${cli}" "${disc_tool}" "${build}/app/vdrive/ferrolite-vdrive" "${build}/preload/libferrolite-preload.so"; do
  [[ -x "${f}" || -f "${f}" ]] || { echo "$0: ${f} not found (build it first)" >&2; exit 2; }
done
for tool in cdrdao readom; do
  command -v "${tool}" > /dev/null || { echo "$0: ${tool} is not installed" >&2; exit 2; }
done

cue="$("${disc_tool}" "${mib}")"
bin="${cue%.cue}.bin"
work="$(mktemp -d "${TMPDIR:-/tmp}/ferrolite-nodecmp.XXXXXX")"
trap 'rm -rf "${work}"' EXIT
sidecar="${work}/instant.json"
echo '{"timing": {"instant": true}}' > "${sidecar}"
drive="${cue},${sidecar}"

# The files each program writes (removed before its run) and its command, run in ${work}.
outputs() {
  case "$1" in
    ferrolite-node) echo node.QST node.QSI node.QSS ;;
    ferrolite-inproc) echo inproc.QST inproc.QSI inproc.QSS ;;
    cdrdao-raw) echo raw.bin raw.toc ;;
    cdrdao-rw-raw) echo sub.bin sub.toc ;;
    cdrdao-fast-toc) echo fast.bin fast.toc ;;
    readom-clone) echo clone.img clone.img.toc ;;
  esac
}
run_one() {
  local dump=(dump --sub --method "${method}" --answer yes)
  # cdrdao: no paranoia checks on the audio (mode 0): a plain read of every sector.
  local cdrdao=(cdrdao read-cd --device /dev/sg7 --read-raw --paranoia-mode 0)
  case "$1" in
    ferrolite-node) "${harness}" --sysfs --virtual "${drive}" -- "${cli}" "${dump[@]}" --drive 0:0:0 --out node.QST ;;
    ferrolite-inproc) "${cli}" "${dump[@]}" --virtual "${drive}" --out inproc.QST ;;
    cdrdao-raw) "${harness}" --virtual "${drive}" -- "${cdrdao[@]}" --datafile raw.bin raw.toc ;;
    cdrdao-rw-raw) "${harness}" --virtual "${drive}" -- "${cdrdao[@]}" --read-subchan rw_raw --datafile sub.bin sub.toc ;;
    cdrdao-fast-toc) "${harness}" --virtual "${drive}" -- "${cdrdao[@]}" --fast-toc --datafile fast.bin fast.toc ;;
    readom-clone) "${harness}" --virtual "${drive}" -- readom dev=/dev/sg7 -clone f=clone.img ;;
    harness-sysfs) "${harness}" --sysfs --virtual "${drive}" -- true ;;
    harness) "${harness}" --virtual "${drive}" -- true ;;
  esac
}

now_ns() { date +%s%N; }
declare -A times
echo "disc: ${bin} ($(stat -c %s "${bin}") bytes), ${reps} round(s), $(nproc) CPUs, method ${method}"
for ((round = 1; round <= reps; round++)); do
  line="round ${round}:"
  for name in ${only}; do
    for f in $(outputs "${name}"); do rm -f "${work}/${f}"; done
    sync
    start="$(now_ns)"
    if ! (cd "${work}" && run_one "${name}" && sync) > "${work}/${name}.log" 2>&1; then
      echo "${name} failed; the end of its output:" >&2
      tail -20 "${work}/${name}.log" >&2
      exit 1
    fi
    seconds="$(awk -v a="${start}" -v b="$(now_ns)" 'BEGIN { printf "%.2f", (b - a) / 1e9 }')"
    times[${name}]+="${seconds} "
    line+=" ${name} ${seconds} s"
  done
  echo "${line}"
done

median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
check() {
  local problem
  case "$1" in
    ferrolite-node | ferrolite-inproc)
      local stem=node
      [[ "$1" == ferrolite-inproc ]] && stem=inproc
      problem="$("${disc_tool}" check "${mib}" "${work}/${stem}.QSI" 2352)" || { echo "${problem}"; return; }
      if [[ -e "${work}/node.QSS" && -e "${work}/inproc.QSS" ]] && ! cmp -s "${work}/node.QSS" "${work}/inproc.QSS"; then
        echo "image ok; the .QSS files of the two runs differ"
        return
      fi
      echo "image = BIN"
      ;;
    cdrdao-raw | cdrdao-fast-toc)
      local file=raw.bin
      [[ "$1" == cdrdao-fast-toc ]] && file=fast.bin
      "${disc_tool}" check "${mib}" "${work}/${file}" 2352 swapped gap=150 | sed 's/^same$/data file = BIN (audio swapped back)/'
      ;;
    cdrdao-rw-raw)
      "${disc_tool}" check "${mib}" "${work}/sub.bin" 2448 swapped gap=150 |
        sed 's/^same$/data file = BIN (audio swapped back, 2448-byte records)/'
      ;;
    harness*) echo "-" ;;
    readom-clone)
      if "${disc_tool}" check "${mib}" "${work}/clone.img" 2448 > /dev/null; then
        echo "image = BIN (2448-byte records)"
      else
        echo "whole disc: $("${disc_tool}" check "${mib}" "${work}/clone.img" 2448); data track: $("${disc_tool}" check "${mib}" "${work}/clone.img" 2448 data)"
      fi
      ;;
  esac
}

reference=""
[[ " ${only} " == *" ferrolite-node "* ]] && reference="$(median <<< "${times[ferrolite-node]}")"
# The fixed cost of the harness a program ran under, when it was measured: the rest is the dump.
harness_of() {
  case "$1" in
    ferrolite-node) [[ -n "${times[harness-sysfs]:-}" ]] && median <<< "${times[harness-sysfs]}" ;;
    cdrdao-* | readom-*) [[ -n "${times[harness]:-}" ]] && median <<< "${times[harness]}" ;;
  esac
  return 0
}
net_reference=""
[[ -n "${reference}" && -n "$(harness_of ferrolite-node)" ]] &&
  net_reference="$(awk -v a="${reference}" -v b="$(harness_of ferrolite-node)" 'BEGIN { printf "%.2f", a - b }')"
echo
echo "median wall time of ${reps} round(s); net: minus the median of the harness it ran under"
printf '%-16s %9s %6s %8s %8s %9s  %s\n' program "median s" "MB/s" "vs node" "net s" "net/node" "output check (last round)"
for name in ${only}; do
  m="$(median <<< "${times[${name}]}")"
  rate="$(awk -v s="$(stat -c %s "${bin}")" -v t="${m}" 'BEGIN { printf "%.0f", s / 1e6 / t }')"
  ratio="-"
  [[ -n "${reference}" ]] && ratio="$(awk -v a="${m}" -v b="${reference}" 'BEGIN { printf "%.2f", a / b }')"
  net="-"
  net_ratio="-"
  fixed="$(harness_of "${name}")"
  [[ "${name}" == ferrolite-inproc ]] && fixed=0
  if [[ -n "${fixed}" ]]; then
    net="$(awk -v a="${m}" -v b="${fixed}" 'BEGIN { printf "%.2f", a - b }')"
    [[ -n "${net_reference}" ]] && net_ratio="$(awk -v a="${net}" -v b="${net_reference}" 'BEGIN { printf "%.2f", a / b }')"
  fi
  printf '%-16s %9s %6s %8s %8s %9s  %s\n' "${name}" "${m}" "${rate}" "${ratio}" "${net}" "${net_ratio}" \
    "$(check "${name}" 2>&1 || true)"
done
