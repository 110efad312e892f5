#include "app/cli/Usage.h"

#include <string_view>

#include "app/cli/CommandTable.h"

namespace ferrolite::cli {
namespace {

constexpr std::size_t kSynopsisColumn = 25;

constexpr std::string_view kGeneralOptions = R"(Options of every command:
  -h, --help                 this text (with a command: that command's help)
  -V, --version              the program's version
  -q, --quiet                no status lines and no progress, only results and errors
  -v, --verbose              every status line, also those the progress line folds in
  --                         ends the options: what follows is an operand (a file "-x.QST")
)";

constexpr std::string_view kDriveOptions =
    R"(Options of the commands that use a drive (drives, info, dump, eject, load):
  --virtual SOURCE[,SIDECAR] add a virtual drive for this run: "demo", "empty" (no disc)
                             or a CUE sheet, with an optional JSON sidecar (repeatable)
  -d, --drive D              list index, H:T:L address or device node (/dev/sr0, /dev/sg1);
                             default: the first --virtual drive, else the first drive
  --forget-crashes           probe again the units whose probe once crashed Ferrolite
                             (the answer Retry to the question about them)
)";

constexpr std::string_view kStreams =
    R"(Results go to standard output; status lines, warnings, errors and the progress line
to standard error. The progress line is redrawn in place only on a terminal whose TERM
is not "dumb"; elsewhere a progress line is written every tenth of the disc.
)";

constexpr std::string_view kExitStatus = R"(Exit status:
  0    done: every sector read (verify: every sector read and verified; doctor: no problem)
  1    the dump failed and can be resumed (verify: a sector the dump read fails its checks)
  2    bad usage or bad input files
  3    no usable drive or disc, or the drive is in use (doctor: a problem was found)
  4    the dump ended but some sectors could not be read (the summary names them);
       verify: the rest verifies, but the image holds stand-ins or lacks sectors
export and show: 0 done, 1 a file could not be written, 2 bad usage or unreadable files.
  130  interrupted by the user (Ctrl-C or SIGTERM); a dump can be resumed
Ctrl-C stops a dump at the next sector; a third Ctrl-C offers to force it.
)";

// `text` with every line after the first indented to `column`.
std::string Indented(std::string_view text, std::size_t column) {
  std::string out;
  for (;;) {
    const std::size_t end = text.find('\n');
    out += text.substr(0, end);
    if (end == std::string_view::npos) return out;
    out += "\n" + std::string(column, ' ');
    text.remove_prefix(end + 1);
  }
}

std::string CommandLine(const CommandEntry& e) {
  std::string line = "  " + std::string(e.synopsis);
  line += line.size() < kSynopsisColumn ? std::string(kSynopsisColumn - line.size(), ' ') : std::string(" ");
  return line + Indented(e.summary, kSynopsisColumn) + "\n";
}

bool UsesDrive(Command c) {
  return c == Command::Drives || c == Command::Info || c == Command::Dump || c == Command::Eject || c == Command::Load;
}

}  // namespace

std::string UsageText() {
  std::string text = "Usage: ferrolite-cli COMMAND [OPTIONS] [--] [OPERAND]\n\nCommands:\n";
  for (const CommandEntry& e : CommandTable()) text += CommandLine(e);
  text += "\n" + std::string(kGeneralOptions) + "\n" + std::string(kDriveOptions);
  for (const CommandEntry& e : CommandTable())
    if (!e.options.empty()) text += "\nOptions of " + std::string(e.name) + ":\n" + std::string(e.options);
  text += "\n" + std::string(kStreams) + "\n" + std::string(kExitStatus);
  return text;
}

std::string CommandUsage(Command command) {
  const CommandEntry& e = EntryOf(command);
  std::string text =
      "Usage: ferrolite-cli " + std::string(e.synopsis) + " [OPTIONS]\n\n" + std::string(e.summary) + "\n";
  if (!e.options.empty()) text += "\nOptions:\n" + std::string(e.options);
  if (UsesDrive(command)) text += "\n" + std::string(kDriveOptions);
  text += "\n" + std::string(kGeneralOptions) + "\n" + std::string(kExitStatus);
  return text;
}

std::string VersionText() { return "ferrolite-cli " FERROLITE_VERSION "\n"; }

}  // namespace ferrolite::cli
