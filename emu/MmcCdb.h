#pragma once
// Command descriptor blocks as the drive receives them: opcodes, and one parsed view per command
// with its fields named after the SPC/MMC tables.
#include <cstddef>
#include <cstdint>
#include <span>

#include "util/Endian.h"

namespace ferrolite::emu {

namespace opcode {
inline constexpr std::uint8_t kTestUnitReady = 0x00;
inline constexpr std::uint8_t kRead6 = 0x08;
inline constexpr std::uint8_t kInquiry = 0x12;
inline constexpr std::uint8_t kModeSelect6 = 0x15;
inline constexpr std::uint8_t kModeSense6 = 0x1A;
inline constexpr std::uint8_t kStartStopUnit = 0x1B;
inline constexpr std::uint8_t kPreventAllowMediumRemoval = 0x1E;
inline constexpr std::uint8_t kReadCapacity = 0x25;
inline constexpr std::uint8_t kRead10 = 0x28;
inline constexpr std::uint8_t kReadSubchannel = 0x42;
inline constexpr std::uint8_t kReadToc = 0x43;
inline constexpr std::uint8_t kReadDiscInformation = 0x51;
inline constexpr std::uint8_t kModeSelect10 = 0x55;
inline constexpr std::uint8_t kModeSense10 = 0x5A;
inline constexpr std::uint8_t kRead12 = 0xA8;
inline constexpr std::uint8_t kSetCdSpeed = 0xBB;
inline constexpr std::uint8_t kReadCd = 0xBE;
inline constexpr std::uint8_t kReadCdda = 0xD8;  // vendor
}  // namespace opcode

// The 16 CDB bytes of a request; bytes beyond the length the host sent read as zero, as an
// ATAPI drive sees its zero-padded packet.
class Cdb {
 public:
  static constexpr std::size_t kSize = 16;
  explicit Cdb(std::span<const std::uint8_t, kSize> bytes) : b_(bytes) {}

  std::uint8_t Opcode() const { return b_[0]; }
  std::uint8_t Byte(std::size_t i) const { return b_[i]; }
  bool Bit(std::size_t i, unsigned bit) const { return ((unsigned{b_[i]} >> bit) & 1U) != 0; }
  std::uint16_t Be16(std::size_t i) const { return LoadBE16(b_.subspan(i).first<2>()); }
  std::uint32_t Be24(std::size_t i) const { return (std::uint32_t{b_[i]} << 16) | Be16(i + 1); }
  std::uint32_t Be32(std::size_t i) const { return LoadBE32(b_.subspan(i).first<4>()); }
  // The logical unit of the older CDB layouts, bits 5-7 of byte 1 (reserved in MMC, so zero there).
  std::uint8_t LunField() const { return static_cast<std::uint8_t>(b_[1] >> 5); }

 private:
  std::span<const std::uint8_t, kSize> b_;
};

// CDB length implied by the opcode's group; 0 for the reserved groups and the vendors' own.
constexpr std::size_t CdbLengthOfGroup(std::uint8_t op) {
  switch (op >> 5) {
    case 0:
      return 6;
    case 1:
    case 2:
      return 10;
    case 4:
      return 16;
    case 5:
      return 12;
    default:
      return 0;
  }
}

// CONTROL byte: NACA (bit 2) and the obsolete LINK (bit 0) are not supported.
inline bool ControlByteSupported(const Cdb& cdb, std::size_t cdbLength) {
  return cdbLength == 0 || (cdb.Byte(cdbLength - 1) & 0x05) == 0;
}

// INQUIRY: EVPD byte 1 bit 0, CMDDT byte 1 bit 1 (obsolete), page code byte 2, allocation length 3-4.
struct InquiryCdb {
  bool evpd;
  bool cmdDt;
  std::uint8_t pageCode;
  std::uint16_t allocationLength;

  static InquiryCdb Parse(const Cdb& c) { return {c.Bit(1, 0), c.Bit(1, 1), c.Byte(2), c.Be16(3)}; }
};

// MODE SENSE(6): DBD byte 1 bit 3; PC byte 2 bits 6-7; page code bits 0-5; subpage byte 3;
// allocation length byte 4. MODE SENSE(10): the same, allocation length bytes 7-8 (LLBAA, byte 1
// bit 4, only allows long descriptors, so short ones remain correct).
struct ModeSenseCdb {
  bool disableBlockDescriptors;
  std::uint8_t pageControl;
  std::uint8_t pageCode;
  std::uint8_t subpageCode;
  std::uint16_t allocationLength;

  static ModeSenseCdb Parse6(const Cdb& c) { return Common(c, c.Byte(4)); }
  static ModeSenseCdb Parse10(const Cdb& c) { return Common(c, c.Be16(7)); }

 private:
  static ModeSenseCdb Common(const Cdb& c, std::uint16_t allocation) {
    return {c.Bit(1, 3), static_cast<std::uint8_t>(c.Byte(2) >> 6), static_cast<std::uint8_t>(c.Byte(2) & 0x3F),
            c.Byte(3), allocation};
  }
};

// MODE SELECT(6): PF byte 1 bit 4, SP byte 1 bit 0, parameter list length byte 4.
// MODE SELECT(10): the same bits, parameter list length bytes 7-8.
struct ModeSelectCdb {
  bool pageFormat;
  bool savePages;
  std::uint16_t parameterListLength;

  static ModeSelectCdb Parse6(const Cdb& c) { return {c.Bit(1, 4), c.Bit(1, 0), c.Byte(4)}; }
  static ModeSelectCdb Parse10(const Cdb& c) { return {c.Bit(1, 4), c.Bit(1, 0), c.Be16(7)}; }
};

// START STOP UNIT: IMMED byte 1 bit 0; power condition byte 4 bits 4-7; LOEJ bit 1; START bit 0.
struct StartStopUnitCdb {
  bool immediate;
  std::uint8_t powerCondition;
  bool loadEject;
  bool start;

  static StartStopUnitCdb Parse(const Cdb& c) {
    return {c.Bit(1, 0), static_cast<std::uint8_t>(c.Byte(4) >> 4), c.Bit(4, 1), c.Bit(4, 0)};
  }
};

// PREVENT ALLOW MEDIUM REMOVAL: prevent field byte 4 bits 0-1 (bit 0 lock, bit 1 persistent).
struct PreventAllowCdb {
  bool prevent;
  bool persistent;

  static PreventAllowCdb Parse(const Cdb& c) { return {c.Bit(4, 0), c.Bit(4, 1)}; }
};

// READ(6): LBA in byte 1 bits 0-4 and bytes 2-3, transfer length byte 4 (0 means 256 blocks).
// READ(10): RELADR byte 1 bit 0 (obsolete), LBA bytes 2-5, transfer length bytes 7-8.
// READ(12): RELADR byte 1 bit 0, LBA bytes 2-5, transfer length bytes 6-9.
struct ReadCdb {
  bool relativeAddress;
  std::uint32_t lba;
  std::uint32_t transferLength;

  static ReadCdb Parse6(const Cdb& c) {
    const std::uint32_t length = c.Byte(4) == 0 ? 256U : c.Byte(4);
    return {false, (std::uint32_t{c.Byte(1) & 0x1FU} << 16) | c.Be16(2), length};
  }
  static ReadCdb Parse10(const Cdb& c) { return {c.Bit(1, 0), c.Be32(2), c.Be16(7)}; }
  static ReadCdb Parse12(const Cdb& c) { return {c.Bit(1, 0), c.Be32(2), c.Be32(6)}; }
};

// READ CD: expected sector type byte 1 bits 2-4 (DAP bit 1 only asks for concealment, RELADR
// bit 0 is obsolete); LBA bytes 2-5, signed; transfer length bytes 6-8. Byte 9, the main channel
// selection: SYNC bit 7, header codes bits 5-6, USER DATA bit 4, EDC/ECC bit 3, C2 error
// information bits 1-2. Byte 10: sub-channel selection bits 0-2.
struct ReadCdCdb {
  std::uint8_t expectedSectorType;
  bool relativeAddress;
  std::int32_t lba;
  std::uint32_t transferLength;
  bool sync;
  std::uint8_t headerCodes;
  bool userData;
  bool edcEcc;
  std::uint8_t c2ErrorInfo;
  std::uint8_t subchannel;

  static ReadCdCdb Parse(const Cdb& c) {
    return {static_cast<std::uint8_t>((c.Byte(1) >> 2) & 0x07),
            c.Bit(1, 0),
            static_cast<std::int32_t>(c.Be32(2)),
            c.Be24(6),
            c.Bit(9, 7),
            static_cast<std::uint8_t>((c.Byte(9) >> 5) & 0x03),
            c.Bit(9, 4),
            c.Bit(9, 3),
            static_cast<std::uint8_t>((c.Byte(9) >> 1) & 0x03),
            static_cast<std::uint8_t>(c.Byte(10) & 0x07)};
  }
};

// Vendor READ CD-DA (D8h): LBA bytes 2-5, transfer length bytes 6-9, sub-code byte 10.
struct ReadCddaCdb {
  std::int32_t lba;
  std::uint32_t transferLength;
  std::uint8_t subCode;

  static ReadCddaCdb Parse(const Cdb& c) { return {static_cast<std::int32_t>(c.Be32(2)), c.Be32(6), c.Byte(10)}; }
};

// READ TOC/PMA/ATIP: MSF (TIME) byte 1 bit 1; format byte 2 bits 0-3, or in the older layout
// byte 9 bits 6-7 when byte 2 leaves it zero; track/session number byte 6; allocation length 7-8.
struct ReadTocCdb {
  bool msf;
  std::uint8_t format;
  std::uint8_t trackOrSession;
  std::uint16_t allocationLength;

  static ReadTocCdb Parse(const Cdb& c) {
    std::uint8_t format = c.Byte(2) & 0x0F;
    if (format == 0) format = static_cast<std::uint8_t>(c.Byte(9) >> 6);
    return {c.Bit(1, 1), format, c.Byte(6), c.Be16(7)};
  }
};

// READ DISC INFORMATION: data type byte 1 bits 0-2 (000b the standard disc information);
// allocation length bytes 7-8.
struct ReadDiscInformationCdb {
  std::uint8_t dataType;
  std::uint16_t allocationLength;

  static ReadDiscInformationCdb Parse(const Cdb& c) { return {static_cast<std::uint8_t>(c.Byte(1) & 0x07), c.Be16(7)}; }
};

// READ SUB-CHANNEL: MSF (TIME) byte 1 bit 1; SubQ byte 2 bit 6; sub-channel parameter list code
// byte 3; track number byte 6 (for the ISRC); allocation length bytes 7-8.
struct ReadSubchannelCdb {
  bool msf;
  bool subQ;
  std::uint8_t format;
  std::uint8_t track;
  std::uint16_t allocationLength;

  static ReadSubchannelCdb Parse(const Cdb& c) { return {c.Bit(1, 1), c.Bit(2, 6), c.Byte(3), c.Byte(6), c.Be16(7)}; }
};

// READ CAPACITY: RELADR byte 1 bit 0, LBA bytes 2-5, PMI byte 8 bit 0.
struct ReadCapacityCdb {
  bool relativeAddress;
  std::uint32_t lba;
  bool partialMedium;

  static ReadCapacityCdb Parse(const Cdb& c) { return {c.Bit(1, 0), c.Be32(2), c.Bit(8, 0)}; }
};

// SET CD SPEED: rotational control byte 1 bits 0-1 (0 CLV, 1 CAV); read speed bytes 2-3 and write
// speed bytes 4-5 in kB/s, FFFFh meaning the fastest.
struct SetCdSpeedCdb {
  std::uint8_t rotationControl;
  std::uint16_t readSpeed;
  std::uint16_t writeSpeed;

  static SetCdSpeedCdb Parse(const Cdb& c) {
    return {static_cast<std::uint8_t>(c.Byte(1) & 0x03), c.Be16(2), c.Be16(4)};
  }
};

}  // namespace ferrolite::emu
