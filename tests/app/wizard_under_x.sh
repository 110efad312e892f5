#!/usr/bin/env bash
# The wizard as a user meets it: the real program on a virtual X server, driven by keystrokes sent
# through the server, each run with a fresh settings folder.
#   wizard_under_x.sh PROGRAM VERSION decline   the legal notice comes first; "I Disagree" (Alt+D)
#                                               ends the program with 0 and no main window
#   wizard_under_x.sh PROGRAM VERSION main      with the notice switched off in the store, the main
#                                               window "Ferrolite VERSION" comes up at its fixed
#                                               size; Quit (Alt+Q) ends the program with 0
# Exit 77 (skipped) when xvfb-run or xdotool is missing. Every wait is bounded.
set -uo pipefail

readonly kSkip=77
readonly kWindowWait=30 # seconds for a window to show
readonly kExitWait=30   # seconds for the program to end after the keystroke

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The part that runs inside the X server.
scenario() {
  local program="$1" version="$2" name="$3"
  local scratch
  scratch="$(mktemp -d)"
  trap 'rm -rf "${scratch}"' EXIT
  export XDG_CONFIG_HOME="${scratch}/config" XDG_DATA_HOME="${scratch}/data"
  # English texts, whatever the machine's language (the keystrokes are the English mnemonics).
  export LC_ALL=C.UTF-8 LANG=C.UTF-8
  unset FERROLITE_VIRTUAL_DRIVES
  mkdir -p "${XDG_CONFIG_HOME}/ferrolite"

  if [[ "${name}" == main ]]; then
    # The store's own format: the notice's switch under the user's root.
    printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\QAR\\Ferrolite\\Options]\n"No_Legal_Warning"=dword:00000001\n' \
      >"${XDG_CONFIG_HOME}/ferrolite/HKEY_CURRENT_USER.reg"
  fi

  # The program is bounded too: a hang ends in 124, never in a blocked run.
  timeout $((kWindowWait + kExitWait + 30)) "${program}" &
  local pid=$!

  local title key
  if [[ "${name}" == decline ]]; then
    title="Legal disclaimer"
    key="alt+d"
  else
    title="Ferrolite ${version}"
    key="alt+q"
  fi
  local window
  window="$(timeout "${kWindowWait}" xdotool search --sync --onlyvisible --name "^${title}\$" | head -n 1)"
  [[ -n "${window}" ]] || {
    kill "${pid}" 2>/dev/null
    fail "no window titled '${title}' within ${kWindowWait} s"
  }
  echo "window ${window}: ${title}"

  if [[ "${name}" == main ]]; then
    if xdotool search --onlyvisible --name "^Legal disclaimer\$" >/dev/null; then
      kill "${pid}" 2>/dev/null
      fail "the legal notice is shown although the store switches it off"
    fi
    local WIDTH=0 HEIGHT=0
    eval "$(xdotool getwindowgeometry --shell "${window}" | grep -E '^(WIDTH|HEIGHT)=[0-9]+$')"
    [[ "${WIDTH}x${HEIGHT}" == 574x414 ]] || {
      kill "${pid}" 2>/dev/null
      fail "the main window is ${WIDTH}x${HEIGHT}, not 574x414"
    }
  fi

  # No window manager runs: the window gets the input focus from the server itself.
  xdotool windowfocus --sync "${window}"
  xdotool key --clearmodifiers "${key}"

  local waited=0
  while kill -0 "${pid}" 2>/dev/null && ((waited < kExitWait * 10)); do
    if [[ "${name}" == decline ]] && xdotool search --onlyvisible --name "^Ferrolite " >/dev/null; then
      kill "${pid}" 2>/dev/null
      fail "the main window came up after 'I Disagree'"
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  if kill -0 "${pid}" 2>/dev/null; then
    kill "${pid}" 2>/dev/null
    fail "the program did not end within ${kExitWait} s of ${key}"
  fi
  wait "${pid}"
  local status=$?
  [[ ${status} -eq 0 ]] || fail "exit status ${status}, expected 0"
  echo "PASS: ${name}"
}

if [[ "${1:-}" == --inside ]]; then
  shift
  scenario "$@"
  exit $?
fi

[[ $# -eq 3 ]] || fail "usage: wizard_under_x.sh PROGRAM VERSION decline|main"
for tool in xvfb-run xdotool; do
  if ! command -v "${tool}" >/dev/null; then
    echo "SKIPPED: ${tool} is not installed (scripts/deps.sh installs it)"
    exit "${kSkip}"
  fi
done
exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" --inside "$@"
