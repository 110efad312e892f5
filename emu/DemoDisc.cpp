// The demo disc from the builder; only the ISO structures and file contents are held in memory
// (a few dozen kilobytes), everything else is generated when read.
#include "emu/DemoDisc.h"

#include <algorithm>
#include <string>
#include <vector>

#include "emu/DiscBuilder.h"
#include "emu/IsoVolume.h"

namespace ferrolite::emu {
namespace {

std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

std::vector<std::uint8_t> Volume() {
  IsoSpec spec;
  spec.volumeId = "FERROLITE_DEMO";
  spec.systemId = "LINUX";
  spec.applicationId = "FERROLITE VIRTUAL DRIVE";
  spec.date = {2024, 6, 1, 12, 0, 0};
  spec.volumeSectors = kDemoDataSectors;
  spec.files.push_back({"README.TXT", Bytes("This is the demo disc of the Ferrolite virtual drive.\r\n"
                                            "Track 1 holds this small ISO 9660 volume; tracks 2 to 4 are\r\n"
                                            "sine tones with two-second pauses before them.\r\n")});
  std::string tracks;
  for (std::size_t i = 0; i < kDemoToneHertz.size(); ++i)
    tracks += "Track " + std::to_string(i + 2) + ": " + std::to_string(static_cast<int>(kDemoToneHertz[i])) + " Hz\r\n";
  spec.files.push_back({"TRACKS.TXT", Bytes(tracks)});
  // Spans three sectors, so a reader has to follow the extent.
  std::vector<std::uint8_t> pattern(5000);
  for (std::size_t k = 0; k < pattern.size(); ++k) pattern[k] = static_cast<std::uint8_t>(k * 7 + 3);
  spec.files.push_back({"PATTERN.BIN", std::move(pattern)});
  return BuildIsoVolume(spec);
}

}  // namespace

std::shared_ptr<const Disc> MakeDemoDisc() {
  auto volume = std::make_shared<const std::vector<std::uint8_t>>(Volume());
  TrackSpec data;
  data.mode = TrackMode::Mode1;
  data.length = kDemoDataSectors;
  data.text.title = "Demo volume";
  data.text.performer = "Ferrolite";
  data.data = [volume](std::int32_t lba, std::span<std::uint8_t> user) {
    const std::size_t at = static_cast<std::size_t>(lba) * kIsoSectorSize;
    std::fill(user.begin(), user.end(), std::uint8_t{0});
    if (lba >= 0 && at < volume->size())
      std::copy_n(volume->begin() + static_cast<std::ptrdiff_t>(at), std::min(user.size(), volume->size() - at), user.begin());
  };

  DiscBuilder b;
  b.AddTrack(std::move(data));
  for (double hz : kDemoToneHertz) {
    TrackSpec tone;
    tone.pregap = kDemoPauseSectors;
    tone.length = kDemoToneSectors;
    tone.audio = Tone(hz);
    tone.text.title = "Tone " + std::to_string(static_cast<int>(hz)) + " Hz";
    tone.text.performer = "Ferrolite";
    b.AddTrack(std::move(tone));
  }
  CdTextStrings text;
  text.title = "Ferrolite Demo Disc";
  text.performer = "Ferrolite";
  b.Text(std::move(text));
  b.Damage(kDemoDamage.first, kDemoDamage.last);
  return b.Build();
}

}  // namespace ferrolite::emu
