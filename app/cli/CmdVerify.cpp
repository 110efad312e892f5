// ferrolite-cli verify FILE.QST: the files of a dump judged sector by sector against the disc
// model its TOC file holds and the sector map beside it, optionally drawn as a picture.
#include <algorithm>
#include <cstdint>

#include "app/cli/Commands.h"
#include "app/cli/DumpToc.h"
#include "app/cli/ExitCodes.h"
#include "app/cli/JobFiles.h"
#include "app/cli/VerifyPicture.h"
#include "app/cli/VerifySummary.h"
#include "engine/Verify.h"

namespace ferrolite::cli {
namespace {

std::string Title(const TRawToc& toc, const std::filesystem::path& path) {
  if (!toc.VolumeLabel.empty()) return toc.VolumeLabel;
  if (const TTrack* disc = toc.GetTrack(0); disc != nullptr && !disc->Title.empty()) return disc->Title;
  return path.stem().string();
}

}  // namespace

int RunVerify(const CommandContext& context) {
  const std::filesystem::path tocPath = context.options.verifyToc;
  TRawToc toc;
  LoadDumpToc(tocPath, toc);

  VerifiedFiles files;
  files.toc = tocPath;
  files.image = DumpFile(tocPath, toc.ImageFileName);
  if (!toc.SubchannelFileName.empty()) files.subchannel = DumpFile(tocPath, toc.SubchannelFileName);
  const std::filesystem::path mapPath = std::filesystem::path(tocPath).replace_extension(".map");

  VerifyReport report;
  try {
    const auto sectors = static_cast<std::int32_t>(std::min<std::int64_t>(ImageSectors(files.image), INT32_MAX));
    const DumpMap map = DumpMapForVerify(mapPath, sectors);
    if (map.fromFile) files.map = mapPath;
    report = VerifyImage(toc, files.image, files.subchannel, map.sectors);
  } catch (const VerifyError& e) {
    throw CliError(kExitUsage, e.what());
  } catch (const SectorMapError& e) {
    throw CliError(kExitUsage, e.what());
  }
  PrintVerifySummary(context.console, files, report);

  if (context.options.picture) {
    std::string why;
    if (!DrawVerifyPicture(report, Title(toc, tocPath), VerifyResultText(report), *context.options.picture, why))
      throw CliError(kExitUsage, "The picture was not written: " + why);
    context.console.Line("Picture: " + context.options.picture->string());
  }
  if (report.Complete()) return kExitOk;
  return report.ReadSectorsVerify() ? kExitIncomplete : kExitVerifyFailed;
}

}  // namespace ferrolite::cli
