#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine (as root, or with sudo) and shows Ferrolite on the built-in
# demo disc of the virtual drive: where a display exists ($DISPLAY or $WAYLAND_DISPLAY), the
# wizard; elsewhere the command-line front end dumps the disc, with sub-channel and a CUE sheet,
# into ./demo-dump/ (running it again starts a new image).
set -euo pipefail
cd "$(dirname "$0")"

# shellcheck source=scripts/deps.sh
source scripts/deps.sh
ferrolite_install_deps

cmake --preset default
# One virtual drive with the demo disc, whatever the user's own list of virtual drives holds.
mkdir -p build/default
echo '{ "drives": [ { "source": "demo" } ] }' >build/default/demo-drives.json
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  cmake --build --preset default --target ferrolite ferrolite_language_packs
  FERROLITE_VIRTUAL_DRIVES="${PWD}/build/default/demo-drives.json" exec ./build/default/app/ferrolite
fi
cmake --build --preset default --target ferrolite-cli

# Exit status 4: the dump ran to the end but names sectors it could not read (the demo disc has some).
status=0
./build/default/app/ferrolite-cli dump --virtual demo --sub --cue --answer yes --out demo-dump/demo.QST || status=$?
if [ "${status}" -ne 0 ] && [ "${status}" -ne 4 ]; then exit "${status}"; fi
echo
ls -l demo-dump/
cat <<'HINT'

No display here, so the command-line front end made the dump above. To dump from the wizard
instead, run ./run.sh in a desktop session (it starts the wizard on the same demo disc), or start
it by hand from a terminal that has a display:
  FERROLITE_VIRTUAL_DRIVES=build/default/demo-drives.json ./build/default/app/ferrolite
(build it first with: cmake --build --preset default --target ferrolite ferrolite_language_packs)
HINT
