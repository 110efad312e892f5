#pragma once
// The drive and its commands: the device base specialised for CD-ROM units. Identification with
// capability detection (vendor exceptions, the drive-model database as fall-back), the
// error-recovery page, speed selection, tray control, the raw reads of the TOC and the CD-Text
// packs, the raw sector read commands the sector reader sends through it, and the drive list with
// its crash guard. Threads, jobs and the disc monitor belong to the engine above.
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "aspi/SCSI_MODES.h"
#include "device/CdRom_DeviceBase.h"
#include "device/CdUnits.h"
#include "device/u_DiskMap.h"
#include "disc/U_TocObj.h"
#include "platform/DeviceNodeSystem.h"

namespace ferrolite {

class TBadUnits;

// "x" factors of 176.4 kB/s (a single-precision 176.4, as the drives' tables were computed).
// 0 and FFFFh kB/s give factor 255 (maximum / unknown); factors 0 and 255 give FFFFh kB/s.
std::uint8_t KbpsToSpeedFactor(std::uint16_t kbps);
std::uint16_t SpeedFactorToKbps(std::uint8_t factor);

// The raw read commands a read method may use.
enum class TReadCommand : std::uint8_t { Read6, Read10, Read12, ReadCdda, ReadCd, ReadCdAsAudio };
// What READ CD returns between a sector and its sub-channel: nothing, or the drive's C2 error
// pointers (294 bytes, one bit per byte of the sector that the drive could not correct).
enum class TC2Info : std::uint8_t { None, ErrorBits };
// The sub-channel a read returns after each sector: none, the raw P-W channels (96 bytes,
// interleaved as on the disc) or the formatted Q channel (16 bytes).
enum class TSubMode : std::uint8_t { None, RawPW, FormattedQ };
inline constexpr std::size_t kC2ErrorBitsSize = 294;

// What a drive told of a code the disc carries in its Q sub-channel (the media catalogue number,
// a track's ISRC).
enum class TCodeAnswer : std::uint8_t {
  Found,     // Code holds it, valid in form
  NoCode,    // the drive answered as it should: the disc carries none (or only zeros)
  NoAnswer,  // refused, or an answer that says nothing (cut short, another format, a code not valid in form)
};
struct TDiscCode {
  TCodeAnswer Answer = TCodeAnswer::NoAnswer;
  std::string Code;
};

// One line of the drive list and the packed address of its unit.
struct TDriveLine {
  std::string Text;
  std::uint32_t Address = 0;
  std::vector<std::string> Nodes;  // the device nodes shown in Text, block node first
  // The unit's identity as its INQUIRY gave it, for front ends that lay the line out their own way.
  std::string Vendor;
  std::string Product;
  std::string Revision;
};

// An address the drive scan did not probe, and why.
enum class TProbeSkip : std::uint8_t {
  Crashed,  // a probe of it crashed the program (in an earlier run, or in another process now)
  Busy,     // another process was still probing it when the wait for it ran out
};
struct TSkippedAddress {
  std::uint8_t Adapter = 0;
  std::uint8_t Target = 0;
  std::uint8_t Lun = 0;
  TProbeSkip Reason = TProbeSkip::Crashed;
};

class TCdROM : public TDeviceType {
 public:
  static constexpr std::uint16_t kUnknownSpeed = 0xFFFF;
  static constexpr std::uint8_t kNoDensity = 255;
  static constexpr std::size_t kCapPageSize = 32;
  static constexpr std::size_t kRecoveryPageSize = 112;

  // Loads the drive-model database from `unitsFile` (a missing or bad file leaves it empty).
  // `nodes` is where drive nodes are looked up and reserved.
  TCdROM(AspiConnection& aspi, const platform::Platform& platform,
         const std::filesystem::path& unitsFile = DefaultUnitsFile(),
         platform::DeviceNodeSystem& nodes = platform::RealDeviceNodeSystem());
  ~TCdROM() override;

  // --- events (a missing handler is skipped) -------------------------------------------------
  platform::EventHook<void(TCdROM&, std::uint16_t kbps)> OnSpeedChange{Hooks()};

  // --- identification and pages --------------------------------------------------------------
  // Identifies the selected unit once per address: a new identification of the same unit needs
  // another address in between.
  void Identify() override;
  bool ReadCapabilities();
  bool ReadErrorRecovery();
  bool WriteErrorRecovery();
  // These change the stored recovery page only when it was read; WriteErrorRecovery sends it.
  void SetDisableCorrection(bool on);
  void SetReadContinuous(bool on);
  void SetRetryCount(std::uint8_t count);

  std::uint16_t MaxReadSpeed() const;  // kB/s, FFFFh when unknown
  bool AudioAccurate() const { return (FCapPage[5] & 0x02) != 0; }
  bool C2Pointers() const { return (FCapPage[5] & 0x10) != 0; }
  bool CanWriteCdr() const { return (FCapPage[3] & 0x01) != 0; }
  bool UseMmcCommands() const { return FTenByteModes && FCapValid; }

  // --- tray and readiness ------------------------------------------------------------------
  // True when a disc is loaded and ready. With `ask`, a drive that cannot load, or holds no disc,
  // makes the user load one (through the platform's questions).
  bool LoadMedium(bool ask) override;
  bool Eject();
  // 1 prevents removal, 0 allows it.
  bool LockMedium(std::uint8_t value);
  // Up to `seconds` x 4 unit-ready tests 250 ms apart; gives up at once when no medium is present.
  bool WaitReady(std::int32_t seconds);

  // --- speed -----------------------------------------------------------------------------------
  // Asks for `kbps` (FFFFh: the fastest) unless it is the speed in force; the outcome is in
  // SpeedSet() and CurrentSpeed() (FFFFh after a refusal).
  void SetSpeed(std::uint16_t kbps);
  // The code of the vendor speed page for a factor: 1 -> 0, 2 -> 1, 3-4 -> 2, 5-8 -> 4,
  // 9-24 -> 5, anything else FFh.
  static std::uint8_t SpeedCode(std::uint8_t factor);
  // Speed adaptation of the read loops, in factors (255 = the fastest). The settings may change
  // from any thread while a run reads them.
  void SetVarSpeed(bool on) { FVarSpeed.store(on); }
  void SetMinSpeed(std::uint8_t factor);
  void SetMaxSpeed(std::uint8_t factor);
  void SetReadSpeed(std::uint8_t factor);
  void SpeedUp();
  void SlowDown();

  // --- table of contents and CD-Text -------------------------------------------------------
  // The full TOC (READ TOC format 2) into `buffer`, checked against the lead-out of the plain TOC
  // and converted to binary when the drive passed it on in BCD. False when the two never agree.
  bool ReadFullToc(std::span<std::uint8_t> buffer);
  // The CD-Text answer (header and packs) into `buffer`; `packBytes` gets the number of pack
  // bytes after the 4-byte header that lie inside the buffer.
  bool ReadCdText(std::span<std::uint8_t> buffer, std::size_t& packBytes);
  bool HasToc() const { return FToc.EntryCount() > 0; }
  // Refused while a copy or a TOC read runs.
  void ClearToc();
  void SetExtractSubchannels(bool on);
  void SetAltReadAllowed(bool on);

  // --- codes of the disc (CdRom_DiscCodes.cpp) -----------------------------------------------
  // READ SUB-CHANNEL: the media catalogue number (13 digits) and the ISRC of track `track` (five
  // letters or digits, then seven digits). A refusal is no failure of the drive: NoAnswer.
  TDiscCode ReadMediaCatalogNumber();
  TDiscCode ReadTrackIsrc(std::uint8_t track);
  // The same codes from the Q sub-channel of `frames` (1-100) sectors from `lba`, read with READ CD
  // (raw P-W, else formatted Q): for drives that do not answer READ SUB-CHANNEL. Only frames whose
  // CRC holds count; an ISRC is that of the track the sectors belong to. NoCode when the sectors
  // read but carry no such frame, NoAnswer when they do not read.
  static constexpr std::uint8_t kMaxCodeFrames = 100;
  TDiscCode MediaCatalogNumberFromQ(std::int32_t lba, std::uint8_t frames);
  TDiscCode IsrcFromQ(std::int32_t lba, std::uint8_t frames);

  // --- raw reads ---------------------------------------------------------------------------------
  // Reads `count` sectors at `lba` with one command, in `srb` (the caller's block), into `buffer`
  // as records of `recordSize` bytes, each with the sub-channel `subMode` asks for. False when the
  // command fails, when it completes GOOD but moves fewer bytes than asked (the rest of the buffer
  // holds nothing of those sectors), or when the buffer cannot hold the records or the address
  // does not fit the command (nothing is sent then). `c2` asks READ CD for the C2 error pointers
  // after each sector (recordSize includes them).
  bool ReadSectors(SrbExec& srb, TReadCommand command, std::int32_t lba, std::uint8_t count, TSubMode subMode,
                   std::uint32_t recordSize, std::span<std::uint8_t> buffer, TC2Info c2 = TC2Info::None);
  // The bytes the last read sent by ReadSectors did not move, as the service reported them; all
  // of them when it did not end.
  std::uint32_t LastReadResidual() const { return FLastReadResidual; }
  // READ CD of the sub-channel alone, whatever the sectors' type: raw P-W (96 bytes a sector) or
  // formatted Q (16 bytes). False for no sub-channel or a buffer too small.
  bool ReadSubchannelOnly(SrbExec& srb, std::int32_t lba, std::uint8_t count, TSubMode subMode,
                          std::span<std::uint8_t> buffer);
  // MODE SELECT of density and block length for this unit (form as SetSectorSize); on success
  // they are the format in force.
  bool SelectBlockLength(std::uint8_t density, std::uint32_t blockLength, TModeSelectForm form);
  void SetBlockFormat(std::uint8_t density, std::int32_t blockLength);

  // --- drive list --------------------------------------------------------------------------------
  // Scanned on first use under the crash guard; later calls return the same list while it is not
  // empty. Abort on the crash question ends the process (code 0).
  const std::vector<TDriveLine>& DeviceList();
  // The addresses the last scan left out under the crash guard.
  const std::vector<TSkippedAddress>& SkippedAddresses() const { return FSkipped; }
  // Selection changes the unit every command goes to: no worker may be issuing commands meanwhile.
  void SelectDevice(std::int64_t index);
  std::int64_t CurrentDeviceIndex() const;
  // Reserves the selected drive's node for the copy; false when it has none or it is in use.
  bool LockVolume();
  bool UnlockVolume();

  // --- state ---------------------------------------------------------------------------------------
  std::span<const std::uint8_t, kCapPageSize> CapPage() const { return FCapPage; }
  std::span<const std::uint8_t, kRecoveryPageSize> RecoveryPage() const { return FRecoveryPage; }
  bool TenByteModes() const { return FTenByteModes; }
  bool CapValid() const { return FCapValid; }
  bool RecoveryValid() const { return FRecoveryValid; }
  bool RecoveryWritten() const { return FRecoveryWritten; }
  bool SpeedSet() const { return FSpeedSet; }
  std::uint16_t CurrentSpeed() const { return FCurrentSpeed; }
  std::uint8_t DensityCode() const { return FDensityCode; }
  std::int32_t BlockLength() const { return FBlockLength; }
  bool InDatabase() const { return FInDatabase; }
  const std::string& DiscTitle() const { return FDiscTitle; }
  void ClearDiscTitle() { FDiscTitle.clear(); }
  const std::string& DiscSystem() const { return FDiscSystem; }
  TRawToc& Toc() { return FToc; }
  const TRawToc& Toc() const { return FToc; }
  TCdDataBase& Units() { return FUnits; }
  const TDeviceMap& DeviceMap() const { return FDeviceMap; }
  bool Copying() const { return FCopying.load(); }
  void SetCopying(bool on) { FCopying.store(on); }
  bool TocDirty() const { return FTocDirty.load(); }
  void SetTocDirty(bool on) { FTocDirty.store(on); }
  bool ExtractSub() const { return FExtractSub.load(); }
  bool AltReadAllowed() const { return FAltReadAllowed.load(); }
  // Whether the sector reader reads with its alternative method now (the reader keeps it here).
  bool AltReadActive() const { return FAltReadActive.load(); }
  void SetAltReadActive(bool on) { FAltReadActive.store(on); }
  bool VarSpeed() const { return FVarSpeed.load(); }
  std::uint8_t MinSpeed() const { return FMinSpeed.load(); }
  std::uint8_t MaxSpeed() const { return FMaxSpeed.load(); }
  std::uint8_t SpeedFactor() const { return FSpeedFactor.load(); }
  bool AtMinSpeed() const { return FAtMinSpeed.load(); }
  bool AtMaxSpeed() const { return FAtMaxSpeed.load(); }

 protected:
  struct Address {
    std::uint8_t target;
    std::uint8_t adapter;
    std::uint8_t lun;
    bool operator==(const Address&) const = default;
  };
  static constexpr Address kNoAddress{255, 255, 255};

  Address FLastAddress = kNoAddress;
  std::array<std::uint8_t, kCapPageSize> FCapPage{};
  std::array<std::uint8_t, kRecoveryPageSize> FRecoveryPage{};
  bool FTenByteModes = false;
  bool FCapValid = false;
  bool FRecoveryValid = false;
  bool FRecoveryWritten = false;
  bool FSpeedSet = false;
  std::uint16_t FCurrentSpeed = 0;
  std::uint8_t FDensityCode = kNoDensity;
  std::int32_t FBlockLength = 0;
  std::uint32_t FLastReadResidual = 0;
  std::string FDiscTitle;
  std::string FDiscSystem;
  std::vector<TDriveLine> FDrives;
  std::vector<TSkippedAddress> FSkipped;
  TRawToc FToc;
  bool FInDatabase = false;
  TCdDataBase FUnits;
  TDeviceMap FDeviceMap;
  std::atomic<bool> FCopying{false};
  std::atomic<bool> FTocDirty{false};
  std::atomic<bool> FExtractSub{false};
  std::atomic<bool> FAltReadAllowed{false};
  std::atomic<bool> FAltReadActive{false};
  // Speed adaptation: the user may change the settings from the interface thread while the copy
  // thread adapts the speed, so each is handed over whole.
  std::atomic<bool> FAtMinSpeed{false};
  std::atomic<bool> FAtMaxSpeed{false};
  std::atomic<bool> FVarSpeed{false};
  std::atomic<std::uint8_t> FMinSpeed{0};
  std::atomic<std::uint8_t> FSpeedFactor{0};
  std::atomic<std::uint8_t> FMaxSpeed{255};

 private:
  // Runs a read whose request asked for the residual count: false unless it moved all `length` bytes.
  bool ExecuteRead(SrbExec& srb, std::uint32_t length);
  // Fills the capabilities page from the database entry of a drive that does not answer it.
  void CapabilitiesFromDatabase(const TCDUnit& unit);
  // Sends a command without data, reporting sense.
  bool SendCommand(std::span<const std::uint8_t> cdb, std::uint8_t flags);
  bool SetSpeedMmc(std::uint16_t kbps);
  bool SetSpeedVendorPage(std::uint16_t kbps);
  void ScanAdapters(TBadUnits& guard);
  // Points FDeviceMap at the current unit's nodes: where the service says it lives, else (a service
  // that cannot tell) the block node found by its vendor and product name.
  void FindUnitNode();
};

}  // namespace ferrolite
