// ferrolite-cli export FILE.QST --to cue|ccd|toc [--split] [--out DIR]: the dump as a file set that
// other programs open as it is, named relative to its sheet so that it can be moved as a whole. The
// dump's own files stay the master copy: they are linked or read, never written.
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/cli/Commands.h"
#include "app/cli/DumpToc.h"
#include "app/cli/ExitCodes.h"
#include "app/cli/ExportFiles.h"
#include "disc/CcdFile.h"
#include "disc/CdrdaoToc.h"
#include "disc/ExportCue.h"
#include "disc/ExportLayout.h"
#include "hashes/DatFile.h"
#include "util/AsciiText.h"

namespace ferrolite::cli {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kRawSectorBytes = 2352;

class Exporter {
 public:
  Exporter(const CommandContext& context, const TRawToc& toc, fs::path image, fs::path dir, std::string name)
      : context_(context), toc_(toc), image_(std::move(image)), dir_(std::move(dir)), name_(std::move(name)) {}

  void Run() {
    CheckImageHoldsTheDisc();
    // Every descriptor's name is checked before anything is made.
    const std::vector<fs::path> sheets = SheetPaths();
    switch (context_.options.exportTo) {
      case ExportFormat::Cue:
        Written(SaveExportCue(toc_, DataFiles(), sheets.front().string()), sheets.front());
        break;
      case ExportFormat::Ccd:
        Placed(PlaceWholeFile(image_, Path(".img")), Path(".img"));
        PlaceSubchannel();
        Written(SaveCcdFile(toc_, sheets.front().string()), sheets.front());
        break;
      case ExportFormat::Toc: {
        const ExportLayout layout = DataFiles();
        for (std::uint8_t s = 1; s <= toc_.SessionCount; ++s)
          Written(SaveCdrdaoToc(toc_, layout, s, sheets[s - 1U].string()), sheets[s - 1U]);
        break;
      }
    }
  }

 private:
  fs::path Path(const std::string& extension) const { return dir_ / (name_ + extension); }

  std::vector<fs::path> SheetPaths() const {
    switch (context_.options.exportTo) {
      case ExportFormat::Cue:
        return {Target(Path(".cue"))};
      case ExportFormat::Ccd:
        return {Target(Path(".ccd"))};
      case ExportFormat::Toc:
        break;
    }
    // The burner writes one session at a time: a file for each.
    if (toc_.SessionCount == 1) return {Target(Path(".toc"))};
    std::vector<fs::path> paths;
    for (int s = 1; s <= toc_.SessionCount; ++s)
      paths.push_back(Target(dir_ / (name_ + " (Session " + std::to_string(s) + ").toc")));
    return paths;
  }

  // A file this command writes. A file system that ignores letter case takes NAME.cue for the
  // dump's NAME.CUE: no such file may replace one of the dump. (The image and sub-channel are only
  // ever linked or copied: placing one onto itself changes nothing.)
  fs::path Target(const fs::path& path) const {
    const fs::path toc = context_.options.tocFile;
    std::vector<fs::path> dump{toc, image_};
    for (const char* extension : {".CUE", ".QSS", ".map", ".log", ".dat"})
      dump.push_back(fs::path(toc).replace_extension(extension));
    std::error_code ec;
    for (const fs::path& own : dump) {
      if (EqualsIgnoreCase(own.filename().string(), path.filename().string()) &&
          fs::equivalent(own.parent_path().empty() ? "." : own.parent_path(), dir_, ec))
        throw CliError(kExitUsage, path.string() + " would replace the dump's own " + own.filename().string() +
                                       ": export into another folder (--out)");
    }
    return path;
  }

  void CheckImageHoldsTheDisc() const {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(image_, ec);
    if (ec) throw CliError(kExitUsage, image_.string() + ": " + ec.message());
    const auto needed = static_cast<std::uintmax_t>(std::max(toc_.LeadOutLba, 0)) * kRawSectorBytes;
    if (size < needed)
      throw CliError(kExitUsage, image_.string() + " holds " + std::to_string(size / kRawSectorBytes) +
                                     " sectors, fewer than the disc's " + std::to_string(toc_.LeadOutLba) +
                                     " (an unfinished dump: resume it first)");
  }

  // The image whole (NAME.bin), or each track's stretch in a file of its own named as the dump's
  // DAT file names it.
  ExportLayout DataFiles() {
    try {
      if (!context_.options.split) {
        Placed(PlaceWholeFile(image_, Path(".bin")), Path(".bin"));
        return SingleImageLayout(toc_, name_ + ".bin");
      }
      std::vector<std::int32_t> numbers;
      for (std::int64_t n = 1; n <= toc_.TrackCount; ++n)
        if (const TTrack* t = toc_.GetTrack(n)) numbers.push_back(t->Point);
      const std::vector<std::string> names = TrackFileNames(name_, numbers);
      ExportLayout layout = SplitLayout(toc_, names);
      for (const TrackFile& f : layout.tracks) {
        const fs::path path = Target(dir_ / f.name);
        WriteFileSlice(image_, static_cast<std::uint64_t>(f.first) * kRawSectorBytes,
                       static_cast<std::uint64_t>(f.end - f.first) * kRawSectorBytes, path);
        Placed(Placement::Copy, path);
      }
      return layout;
    } catch (const std::invalid_argument& e) {
      throw CliError(kExitUsage, std::string("The disc's tracks cannot be exported: ") + e.what());
    }
  }

  void PlaceSubchannel() {
    const fs::path sub =
        toc_.SubchannelFileName.empty() ? fs::path() : DumpFile(context_.options.tocFile, toc_.SubchannelFileName);
    std::error_code ec;
    if (sub.empty() || !fs::exists(sub, ec)) {
      context_.console.Error("ferrolite-cli: the dump has no sub-channel file: " + Path(".ccd").string() +
                             " comes without " + Path(".sub").filename().string());
      return;
    }
    Placed(PlaceWholeFile(sub, Path(".sub")), Path(".sub"));
  }

  void Placed(Placement how, const fs::path& path) const {
    std::error_code ec;
    context_.console.Line(path.string() + "  " + std::to_string(fs::file_size(path, ec)) + " bytes (" +
                          std::string(PlacementText(how)) + ")");
  }

  void Written(const TWriteResult& result, const fs::path& path) const {
    if (!result) throw CliError(kExitWriteFailed, path.string() + " was not written: " + result.failure);
    std::error_code ec;
    context_.console.Line(path.string() + "  " + std::to_string(fs::file_size(path, ec)) + " bytes");
  }

  const CommandContext& context_;
  const TRawToc& toc_;
  fs::path image_;
  fs::path dir_;
  std::string name_;
};

}  // namespace

int RunExport(const CommandContext& context) {
  const fs::path tocPath = context.options.tocFile;
  TRawToc toc;
  LoadDumpToc(tocPath, toc);
  if (toc.TrackCount == 0) throw CliError(kExitUsage, tocPath.string() + " describes no tracks");
  fs::path dir = context.options.out.empty() ? tocPath.parent_path() : context.options.out;
  if (dir.empty()) dir = ".";
  try {
    fs::create_directories(dir);
    Exporter(context, toc, DumpFile(tocPath, toc.ImageFileName), dir, tocPath.stem().string()).Run();
  } catch (const std::system_error& e) {  // filesystem_error too
    throw CliError(kExitWriteFailed, e.what());
  }
  return kExitOk;
}

}  // namespace ferrolite::cli
