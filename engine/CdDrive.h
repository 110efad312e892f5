#pragma once
// The drive object the application owns: the CD-ROM command set with its sector reader, and the
// disc reading that needs real sector reads (the disc model from the raw TOC, the disc's title
// and system, the track modes, CD-Text, and the choice of read methods).
#include <filesystem>
#include <string>
#include <vector>

#include "device/CdRom.h"
#include "engine/CdReader.h"

namespace ferrolite {

class TCdDrive : public TCdROM {
 public:
  static constexpr std::string_view kAudioCd = "AUDIO CD";
  static constexpr std::string_view kDefaultSystem = "PC-CDROM";

  explicit TCdDrive(const platform::Platform& platform, const std::filesystem::path& unitsFile = DefaultUnitsFile(),
                    platform::DeviceNodeSystem& nodes = platform::RealDeviceNodeSystem());

  // Identifies a newly selected unit and makes the reader forget the old unit's methods.
  void Identify() override;

  // The whole disc reading: model, title and system, track modes, CD-Text. Refused while a copy
  // or another TOC read runs; never throws.
  bool ReadToc();
  // Chooses the data method on sector 16 of the first data track and takes the disc's title and
  // system from its ISO 9660 primary volume descriptor.
  bool ReadVolumeDescriptor();
  // Chooses the audio method; false when the drive cannot read the audio tracks.
  bool ProbeReadMethods();
  bool GetTocListing(std::vector<std::string>& list) const;

  // False when a kind of track on the disc is read by a method without sub-channel (or, for the
  // raw check, without raw P-W).
  bool SubchannelAvailable() const;
  bool RawSubchannelAvailable() const;

  TCdReader& Reader() { return FReader; }
  const TCdReader& Reader() const { return FReader; }

 private:
  bool ReadTocLocked();
  TCdReader FReader{*this};
};

}  // namespace ferrolite
