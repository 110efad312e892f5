#include "app/cli/Usage.h"

namespace ferrolite::cli {

std::string_view UsageText() {
  return R"(Usage: ferrolite-cli COMMAND [OPTIONS]

Commands:
  drives                 list the CD drives (and the units skipped, with the reason)
  info                   identity, capabilities, read methods and table of contents
  dump --out FILE.QST    read the whole disc into FILE.QSI (+ .QSS, .QST, .CUE)
  eject | load           open or close the tray
  verify FILE.QST        check every sector of a dump's image (and sub-channel) against
                         the disc's layout and the sector map FILE.map beside it
  export FILE.QST --to cue|ccd|toc   the dump as a file set other programs open as it is,
                         with lower-case names relative to its sheet: NAME.bin + NAME.cue,
                         NAME.img + NAME.ccd (+ NAME.sub) or NAME.bin + NAME.toc (for
                         cdrdao); the data as reflinks or hard links where the file system
                         allows, else copies; the dump's own files are never changed
  show FILE.QST          a dump's TOC file: sessions, tracks, indexes, CD-Text, files
  help                   this text

Options of every command but verify:
  --virtual SOURCE[,SIDECAR]   add a virtual drive for this run: "demo", "empty" (no disc)
                               or a CUE sheet, with an optional JSON sidecar (repeatable)
  --drive D                    list index, H:T:L address or device node; default: the
                               first --virtual drive, else the first drive of the list
  --forget-crashes             probe again the units whose probe once crashed Ferrolite
                               (the answer Retry to the question about them)

Options of dump:
  --method nibble|gaps   unreadable sectors: a marker each (default), or measured gaps
  --sub                  also read the P-W sub-channel into FILE.QSS
  --alt-read             allow the alternative (faster, less careful) data read
  --cue                  also write a CUE sheet
  --resume auto|LBA      auto: continue after the sectors FILE.QSI holds; LBA: restart
                         there; both only with the disc the image was taken from
  --overwrite            start a new image where FILE.QSI already holds one
  --no-hashes            skip the CRC32, MD5 and SHA-1 of the image and its tracks
  --adapt-speed          let the engine change the drive speed, between
  --min-speed F          ... this factor (1-255 or max, default 1)
  --max-speed F          ... and this one (default max)
  --answer yes|no|cancel answer to the extraction-method question: keep the method,
                         switch to nibble, or stop (resumable)

Options of verify:
  --picture FILE.png     also draw the disc with the state of every sector

Options of export:
  --out DIR              the folder of the set (default: the TOC file's folder)
  --split                one file per track, named as the dump's DAT file names them
                         ("NAME (Track 1).bin" ...), with a sheet that names them

Options of show:
  --json                 as JSON, nothing else on standard output

Exit status: 0 done, 1 dump failed (resumable), 2 bad usage or input, 3 no usable
drive or disc, 4 the dump ended but some sectors could not be read (the summary names them).
export and show: 0 done, 2 bad usage or unreadable files, 1 a file could not be written.
verify: 0 every sector read and verified, 1 some sector the dump read fails its
checks, 2 bad usage or unreadable files, 4 the rest verifies but the image holds
stand-ins for unreadable sectors or lacks sectors.
Ctrl-C stops a dump at the next sector; a third Ctrl-C offers to force it.
)";
}

}  // namespace ferrolite::cli
