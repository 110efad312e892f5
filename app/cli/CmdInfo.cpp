// ferrolite-cli info: who the drive is, what it can do, how it reads the disc in it, and the
// disc's table of contents.
#include <array>
#include <string>
#include <vector>

#include "app/cli/Commands.h"
#include "app/cli/DiscCheck.h"
#include "app/cli/ExitCodes.h"
#include "app/cli/JsonOutput.h"
#include "app/cli/JsonToc.h"
#include "app/cli/Session.h"
#include "util/Format.h"
#include "util/Various_utils.h"

namespace ferrolite::cli {
namespace {

constexpr std::uint8_t kCapCdda = 0x01;
constexpr std::uint8_t kCapRw = 0x04;
constexpr std::uint8_t kCapC2 = 0x10;

std::string YesNo(bool on) { return on ? "yes" : "no"; }

std::string CommandName(TReadCommand command) {
  switch (command) {
    case TReadCommand::Read6:
      return "READ(6)";
    case TReadCommand::Read10:
      return "READ(10)";
    case TReadCommand::Read12:
      return "READ(12)";
    case TReadCommand::ReadCdda:
      return "READ CD-DA (D8h)";
    case TReadCommand::ReadCd:
      return "READ CD (BEh)";
    case TReadCommand::ReadCdAsAudio:
      return "READ CD (BEh) as audio";
  }
  return "?";
}

std::string MethodText(const TReadMethod& m, std::int32_t subOffset) {
  if (!m.Read) return "none found";
  static constexpr std::array<std::string_view, 3> kSubForms{"no sub-channel", "raw P-W sub-channel",
                                                             "formatted Q sub-channel"};
  const auto form = static_cast<std::size_t>(m.SubMode);
  std::string text =
      CommandName(*m.Read) + ", " + std::to_string(m.RecordSize) + "-byte records, " + std::string(kSubForms[form]);
  if (m.SubMode != TSubMode::None && subOffset != 0) text += " (offset " + std::to_string(subOffset) + ")";
  if (m.ModeSelect) text += FormatText(", block length set first (density %.2Xh)", {std::int64_t{m.Density}});
  return text;
}

void ShowDrive(Console& out, const TCdDrive& drive, const DriveView& view) {
  out.Line("Drive: " + DriveLineText(view));
  out.Line("  Vendor \"" + drive.VendorId() + "\", product \"" + drive.ProductId() + "\", revision \"" +
           drive.ProductRevision() + "\"");
  out.Line("  Known drive model: " + YesNo(drive.InDatabase()));
  out.Line("  MMC command set: " + YesNo(drive.UseMmcCommands()));
  const std::uint16_t kbps = drive.MaxReadSpeed();
  out.Line(kbps == TCdROM::kUnknownSpeed ? std::string("  Maximum read speed: unknown")
                                         : FormatText("  Maximum read speed: x%d (%d kB/s)",
                                                      {std::int64_t{KbpsToSpeedFactor(kbps)}, std::int64_t{kbps}}));
  if (!drive.CapValid()) {
    out.Line("  Capabilities page: not available");
  } else {
    const std::uint8_t cdda = drive.CapPage()[5];
    out.Line("  Reads audio (CD-DA): " + YesNo((cdda & kCapCdda) != 0) +
             ", accurately: " + YesNo(drive.AudioAccurate()) + ", C2 pointers: " + YesNo((cdda & kCapC2) != 0));
    out.Line("  R-W sub-channel: " + YesNo((cdda & kCapRw) != 0));
  }
  out.Line("  Writes CD-R: " + YesNo(drive.CanWriteCdr()));
}

void ShowDisc(Console& out, TCdDrive& drive) {
  const TRawToc& toc = drive.Toc();
  out.Line("Disc: \"" + drive.DiscTitle() + "\"" + (drive.DiscSystem().empty() ? "" : " (" + drive.DiscSystem() + ")"));
  out.Line(FormatText("  %d track(s): %d data, %d audio%s; image size %s",
                      {std::int64_t{toc.TrackCount}, std::int64_t{toc.DataTrackCount()},
                       std::int64_t{toc.AudioTrackCount()}, std::string_view(toc.HasCdText ? ", CD-Text" : ""),
                       FormatByteSize(std::int64_t{toc.TrackEndLba(toc.TrackCount)} * std::int64_t{kSectorSize})}));
  // The codes the Q sub-channel carries; the CUE sheet of a dump holds them too.
  if (!toc.Catalog.empty()) out.Line("  Media catalogue number (MCN): " + toc.Catalog);
  for (std::int64_t n = 1; n <= toc.TrackCount; ++n)
    if (const TTrack* track = toc.GetTrack(n); track != nullptr && !track->Isrc.empty())
      out.Line(FormatText("  ISRC of track %.2d: %s", {std::int64_t{track->Point}, std::string_view(track->Isrc)}));
  const TCdReader& reader = drive.Reader();
  out.Line("Read methods:");
  if (toc.HasDataTracks()) {
    out.Line("  data:  " + MethodText(reader.DataMethod(), reader.DataSubOffset()));
    out.Line("  alternative data read: " + std::string(drive.AltReadActive() ? "in use" : "not in use"));
  }
  if (toc.HasAudioTracks()) out.Line("  audio: " + MethodText(reader.AudioMethod(), reader.AudioSubOffset()));
  out.Line("  sub-channel for the whole disc: " + std::string(drive.RawSubchannelAvailable() ? "raw P-W"
                                                              : drive.SubchannelAvailable()  ? "P and Q only"
                                                                                             : "not available"));
  std::vector<std::string> listing;
  drive.GetTocListing(listing);
  out.Line("Table of contents:");
  for (const std::string& line : listing) out.Line(line.find_first_not_of(' ') == std::string::npos ? "" : "  " + line);
}

nlohmann::json MethodJson(const TReadMethod& m, std::int32_t subOffset) {
  if (!m.Read) return nullptr;
  static constexpr std::array<std::string_view, 3> kSubForms{"none", "raw_pw", "formatted_q"};
  return {{"command", CommandName(*m.Read)},
          {"record_size", m.RecordSize},
          {"subchannel", kSubForms[static_cast<std::size_t>(m.SubMode)]},
          {"subchannel_offset", subOffset},
          {"sets_block_length", m.ModeSelect}};
}

nlohmann::json DriveDetailsJson(const TCdDrive& drive, const DriveView& view) {
  nlohmann::json j = DriveJson(view);
  j["known_model"] = drive.InDatabase();
  j["mmc"] = drive.UseMmcCommands();
  const std::uint16_t kbps = drive.MaxReadSpeed();
  j["max_read_kbps"] = kbps == TCdROM::kUnknownSpeed ? nlohmann::json(nullptr) : nlohmann::json(kbps);
  if (drive.CapValid()) {
    const std::uint8_t cdda = drive.CapPage()[5];
    j["reads_audio"] = (cdda & kCapCdda) != 0;
    j["audio_accurate"] = drive.AudioAccurate();
    j["c2_pointers"] = (cdda & kCapC2) != 0;
    j["rw_subchannel"] = (cdda & kCapRw) != 0;
  }
  j["writes_cdr"] = drive.CanWriteCdr();
  return j;
}

nlohmann::json DiscJson(TCdDrive& drive) {
  const TRawToc& toc = drive.Toc();
  const TCdReader& reader = drive.Reader();
  nlohmann::json methods = nlohmann::json::object();
  if (toc.HasDataTracks()) {
    methods["data"] = MethodJson(reader.DataMethod(), reader.DataSubOffset());
    methods["alternative_data_read"] = drive.AltReadActive();
  }
  if (toc.HasAudioTracks()) methods["audio"] = MethodJson(reader.AudioMethod(), reader.AudioSubOffset());
  methods["whole_disc_subchannel"] = drive.RawSubchannelAvailable() ? "raw_pw"
                                     : drive.SubchannelAvailable()  ? "pq"
                                                                    : "none";
  return {{"title", drive.DiscTitle()},
          {"system", drive.DiscSystem()},
          {"image_bytes", std::int64_t{toc.TrackEndLba(toc.TrackCount)} * std::int64_t{kSectorSize}},
          {"read_methods", std::move(methods)},
          {"toc", TocJson(toc)}};
}

}  // namespace

int RunInfo(const CommandContext& context) {
  Session session(context.platform, context.options.virtuals);
  const std::size_t index = session.Select(context.options.drive);
  TCdDrive& drive = session.Drive();
  const DriveView view = session.View(index);
  if (!context.options.json) ShowDrive(context.console, drive, view);
  // The methods are chosen with sub-channel, so the listing shows the most the drive can deliver.
  drive.SetExtractSubchannels(true);
  ReadDiscOrFail(drive);
  WarnAboutAudio(drive, context.console);
  if (context.options.json) {
    PrintJson(context.console, {{"drive", DriveDetailsJson(drive, view)}, {"disc", DiscJson(drive)}});
  } else {
    ShowDisc(context.console, drive);
  }
  return kExitOk;
}

}  // namespace ferrolite::cli
