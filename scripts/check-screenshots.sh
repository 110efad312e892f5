#!/usr/bin/env bash
# scripts/check-screenshots.sh DIR: every picture scripts/screenshots.sh must make is in DIR, not
# empty, and a PNG file (by its signature). Names each missing or bad file; exit 1 if any.
set -euo pipefail

dir="${1:?usage: scripts/check-screenshots.sh DIR}"
pages=(PG_First PG_CDDrive PG_OpenJob PG_CDCopy PG_CDSuccess PG_CDFail PC_UnlockCD PG_ChooseLang PG_Update)
dialogs=(LegalNag AboutBox Frm_AspiPb FRM_Freezed Pinger-checking Pinger-newer Pinger-uptodate Pinger-notfound
  Frm_NetUpdate Frm_NetWait PG9_Osd)
readonly kPngSignature="89504e470d0a1a0a"

expected=()
for lang in en fr; do
  for i in "${!pages[@]}"; do expected+=("${lang}/Fm_Main-${i}-${pages[i]}.png"); done
  for dialog in "${dialogs[@]}"; do expected+=("${lang}/${dialog}.png"); done
  # Pages drawn a second time in a filled state: the CD information, then a dump of the demo disc
  # (the disc found, the run going on, its failure, the resume proposal, the resumed run's success).
  expected+=("${lang}/Fm_Main-6-PC_UnlockCD-filled.png")
  for state in 1-PG_CDDrive-filled 3-PG_CDCopy-running 5-PG_CDFail-filled 2-PG_OpenJob-filled 4-PG_CDSuccess-filled; do
    expected+=("${lang}/Fm_Main-${state}.png")
  done
done

bad=0
for name in "${expected[@]}"; do
  file="${dir}/${name}"
  if [[ ! -s "${file}" ]]; then
    echo "screenshot missing or empty: ${name}" >&2
    bad=1
  elif [[ "$(head -c 8 "${file}" | od -An -tx1 | tr -d ' \n')" != "${kPngSignature}" ]]; then
    echo "screenshot is not a PNG file: ${name}" >&2
    bad=1
  fi
done
((bad == 0)) && echo "${#expected[@]} screenshots checked"
exit "${bad}"
