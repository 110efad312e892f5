#!/usr/bin/env bash
# scripts/screenshots.sh OUTDIR: pictures of every page of the wizard and of every dialog, in
# English and in French (OUTDIR/en/*.png, OUTDIR/fr/*.png), drawn offscreen with the installed
# fonts. Builds the renderer and the language packs when they are missing; FERROLITE_BUILD_DIR
# names the build (default build/default). The user's settings and language folders are not used.
set -euo pipefail

if [[ $# -ne 1 ]]; then
  echo "Usage: scripts/screenshots.sh OUTDIR" >&2
  exit 2
fi
out="$1"
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FERROLITE_BUILD_DIR:-${root}/build/default}"

if [[ ! -f "${build}/build.ninja" ]]; then
  (cd "${root}" && cmake --preset default)
fi
# Up to date (and quick) when the build is.
cmake --build "${build}" --target ferrolite-screenshots ferrolite_language_packs

scratch="$(mktemp -d)"
trap 'rm -rf "${scratch}"' EXIT
mkdir -p "${out}"
XDG_CONFIG_HOME="${scratch}/config" XDG_DATA_HOME="${scratch}/data" QT_QPA_PLATFORM=offscreen \
  LANG=C.UTF-8 "${build}/app/ferrolite-screenshots" "${out}"
