#include "app/cli/CommandTable.h"

#include <algorithm>
#include <array>

#include "app/cli/Commands.h"

namespace ferrolite::cli {
namespace {

constexpr std::string_view kDumpOptions =
    R"(  -m, --method nibble|gaps   unreadable sectors: a marker each (default), or measured gaps
  --sub                      also read the P-W sub-channel into FILE.QSS
  --alt-read                 allow the alternative (faster, less careful) data read
  --cue                      also write a CUE sheet
  -r, --resume auto|LBA      auto: continue after the sectors FILE.QSI holds; LBA: restart
                             there; both only with the disc the image was taken from
  --overwrite                start a new image where FILE.QSI already holds one
  --no-hashes                skip the CRC32, MD5 and SHA-1 of the image and its tracks
  -s, --speed F              read at this one speed factor (1-255 or max) all along
  --adapt-speed              let the engine change the drive speed, between
  --min-speed F              ... this factor (1-255 or max, default 1)
  --max-speed F              ... and this one (default max)
  -a, --answer yes|no|cancel answer to the extraction-method question: keep the method,
                             switch to nibble, or stop (resumable)
  --json                     the summary as one JSON document on standard output
)";

constexpr std::array<CommandEntry, 11> kTable{{
    {"drives", Command::Drives, RunDrives, "drives", "list the CD drives (and the units skipped, with the reason)",
     "  --json                     the list as JSON\n"},
    {"info", Command::Info, RunInfo, "info", "identity, capabilities, read methods and table of contents",
     "  --json                     drive, disc, read methods and TOC as JSON\n"},
    {"dump", Command::Dump, RunDump, "dump --out FILE.QST", "read the whole disc into FILE.QSI (+ .QSS, .QST, .CUE)",
     kDumpOptions},
    {"eject", Command::Eject, RunEject, "eject", "open the tray", ""},
    {"load", Command::Load, RunLoad, "load", "close the tray", ""},
    {"verify", Command::Verify, RunVerify, "verify FILE.QST",
     "check every sector of a dump's image (and sub-channel)\nagainst the disc's layout and the sector map FILE.map",
     "  -p, --picture FILE.png     also draw the disc with the state of every sector\n"},
    {"export", Command::Export, RunExport, "export FILE.QST --to cue|ccd|toc",
     "the dump as a file set other programs open as it is, with\n"
     "lower-case names relative to its sheet: NAME.bin + NAME.cue,\n"
     "NAME.img + NAME.ccd (+ NAME.sub) or NAME.bin + NAME.toc (for\n"
     "cdrdao); the data as reflinks or hard links where the file system\n"
     "allows, else copies; the dump's own files are never changed",
     "  -o, --out DIR              the folder of the set (default: the TOC file's folder)\n"
     "  --split                    one file per track, named as the dump's DAT file names them\n"
     "                             (\"NAME (Track 1).bin\" ...), with a sheet that names them\n"},
    {"show", Command::Show, RunShow, "show FILE.QST", "a dump's TOC file: sessions, tracks, indexes, CD-Text, files",
     "  --json                     the TOC file as JSON\n"},
    {"doctor", Command::Doctor, RunDoctor, "doctor", "what keeps a real drive from working here, and the fix", ""},
    {"help", Command::Help, nullptr, "help [COMMAND]", "this text, or the options of one command", ""},
    {"version", Command::Version, nullptr, "version", "the program's version (also --version)", ""},
}};

}  // namespace

std::span<const CommandEntry> CommandTable() { return kTable; }

const CommandEntry* FindCommand(std::string_view name) {
  const auto it = std::find_if(kTable.begin(), kTable.end(), [name](const CommandEntry& e) { return e.name == name; });
  return it == kTable.end() ? nullptr : &*it;
}

const CommandEntry& EntryOf(Command command) {
  return *std::find_if(kTable.begin(), kTable.end(), [command](const CommandEntry& e) { return e.command == command; });
}

}  // namespace ferrolite::cli
