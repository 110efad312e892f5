#pragma once
// The disc model: one TTrack per full-TOC descriptor (tracks and the A0/A1/A2, B0, C0 pointers alike)
// and TRawToc, which owns them in disc order, walks the sessions and writes the model out as the TOC
// control file, the CUE sheet and the text listing.
//
// Positions are LBAs (LBA 0 = absolute time 00:02:00) except ATime and PTime, which are absolute frames
// as the TOC reports them.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "disc/WriteResult.h"

namespace ferrolite {

inline constexpr std::size_t kFullTocHeaderSize = 4;
inline constexpr std::size_t kFullTocDescriptorSize = 11;
inline constexpr std::size_t kMaxIndexNumber = 100;
inline constexpr std::size_t kMaxSessions = 99;
inline constexpr std::int32_t kMaxTracks = 99;
inline constexpr std::int32_t kPregapFrames = 150;       // the fixed two-second pregap
inline constexpr std::int32_t kSessionGapFrames = 6750;  // lead-out of a closed session
inline constexpr std::int32_t kMaxLeadOutLba = 369000;   // 82 minutes
inline constexpr std::int32_t kTocFileVersion = 2;
inline constexpr std::string_view kTocFileMagic = "QUILLSTONE TOC FILE";  // no length, no terminator
inline constexpr std::size_t kPqBlockSize = 24;                           // 12 bytes of P, then 12 of Q

// Values of TTrack::Point that are not track numbers.
inline constexpr std::uint8_t kPointFirstTrack = 0xA0;
inline constexpr std::uint8_t kPointLastTrack = 0xA1;
inline constexpr std::uint8_t kPointLeadOut = 0xA2;
constexpr bool IsTrackPoint(std::uint8_t point) { return point >= 1 && point <= 99; }

using FullTocDescriptor = std::span<const std::uint8_t, kFullTocDescriptorSize>;

class TTrack {
 public:
  TTrack() = default;  // the initial values of ResetTrack

  std::uint8_t Session = 1;
  std::uint8_t EntryIndex = 0;  // list position, set for the A0, A1, A2 and first-track entries only
  std::uint8_t AdrControl = 0;  // ADR in bits 7-4, CONTROL in bits 3-0
  std::uint8_t Tno = 0;
  std::uint8_t Point = 0;  // 1-99 for tracks, else 0xA0, 0xA1, 0xA2, 0xB0, 0xC0 ...
  std::uint8_t Zero = 0;
  std::int32_t ATime = 0;  // absolute frames
  std::int32_t PTime = 0;  // absolute frames; a track's start LBA + 150
  std::int16_t ReservedWord = 0;

  // CD-Text, packs 0x80-0x8E.
  std::string Title, Performer, Songwriter, Composer, Arranger, Message, DiscId, Genre;
  std::int32_t TocInfo = 0;
  std::int32_t TocInfo2 = 0;
  std::string Reserved8A, Reserved8B, Reserved8C, ClosedInfo, UpcIsrc;

  std::string Isrc;
  std::string ReservedText;
  std::uint8_t Mode = 1;  // 0 audio, 1 Mode 1, 2 Mode 2, 3 CD+G, 4 CD-I
  std::uint8_t ReservedByte = 0;
  std::int32_t PregapLength = 0;
  std::int32_t ReservedLong = 0;
  std::int32_t EndLba = 0;      // first position after the track
  TTrack* NextTrack = nullptr;  // the following track in disc order, across sessions; owned by the list
  bool ReservedFlag1 = false;
  bool ReservedFlag0 = false;
  std::uint8_t IndexCount = 1;                            // highest index number in use
  std::array<std::int32_t, kMaxIndexNumber + 1> Index{};  // [0] pregap start, [1] track start (LBAs)
  bool FirstInSession = false;
  std::uint8_t FileType = 1;  // CUE file type, 1 = BINARY
  std::string FileName;
  std::int32_t FileOffset = 0;  // byte offset of Index 1 in FileName
  std::int32_t ReservedLong2 = 0;
  std::uint8_t ModeCode = 0;  // track kind code of the TOC file

  void ResetTrack();
  void ClearCdText();
  // Fills the entry from one full-TOC descriptor; returns its Zero byte.
  std::uint8_t LoadFromDescriptor(FullTocDescriptor d);

  bool IsDataEntry() const { return (AdrControl & 0x04) != 0; }
  std::uint8_t Adr() const { return static_cast<std::uint8_t>(AdrControl >> 4); }
  bool IsAudioMode() const { return Mode == 0 || Mode == 3; }
  // CONTROL in the high nibble, ADR in the low one: the order of the Q sub-channel.
  std::uint8_t QControlByte() const;
  // IndexCount bounded by the size of Index, so that a caller's stray value never reads past it.
  std::size_t UsedIndexCount() const;
  std::int32_t GetIndex(std::int32_t i) const;
  std::uint8_t IndexAt(std::int32_t lba) const;
  bool HasCdText() const;

  // P (out[0..11]) and Q with its CRC (out[12..23]) for the sector at lba of this track. Always true.
  bool BuildPQSubchannel(std::int32_t lba, std::span<std::uint8_t, kPqBlockSize> out) const;

  // The entry record of the TOC control file; failures show in the stream's state.
  void WriteTrackRecord(std::ostream& out) const;
  // The CUE lines of a track (other entries write none). Its INDEX 00 stands at `pregapFrom` when
  // given, else where its pregap starts on the disc, and is left out when that is its index 1.
  // Times are positions in a file whose first record is the sector `origin`.
  void WriteCueTrack(std::ostream& out, std::optional<std::int32_t> pregapFrom = std::nullopt,
                     std::int32_t origin = 0) const;
  // The disc-level CD-Text lines (of the A0 entry that carries the disc's texts).
  void WriteCueDiscTexts(std::ostream& out) const;
};

// Track kind code of the TOC file for a Mode value (0 for a value without one).
std::uint8_t ModeCodeFor(std::uint8_t mode);

class TRawToc {
 public:
  TRawToc() = default;
  TRawToc(const TRawToc&) = delete;
  TRawToc& operator=(const TRawToc&) = delete;

  std::uint8_t TrackCount = 0;                                     // real tracks over all sessions
  std::uint8_t SessionCount = 1;                                   // last-complete-session byte of the raw TOC
  std::array<std::uint8_t, kMaxSessions + 1> SessionFirstEntry{};  // [1..99]: list position of each A0
  double CreationTime = 0.0;                                       // days since 1899-12-30, local time
  std::string FileName;                                            // the TOC file; survives Clear
  std::string ImageFileName;
  std::string SubchannelFileName;
  std::string ReservedText;
  std::uint8_t SessionsBuilt = 1;
  TTrack* CurrentTrack = nullptr;
  std::int32_t CurrentTrackNumber = 0;
  std::string VolumeLabel, SystemId, Comment;
  // Keeps a second load of the same object from running; the drive object serialises everything else.
  std::atomic<bool> Busy{false};
  std::string Catalog;
  std::int32_t LeadOutLba = 0;
  std::int32_t ReservedLong = 0;
  bool HasCdText = false;
  bool TrackBeyondLeadOut = false;
  bool TocAnomaly = false;
  bool SubchannelsExtracted = false;
  bool PqSubchannelOnly = false;
  bool EarlyReadErrors = false;

  // Frees every entry and resets every field except FileName (and Busy, which belongs to a running load).
  void Clear();

  // Builds the model from a READ TOC format-2 answer; the declared length is bounded by the buffer.
  // Returns the number of entries, 0 on failure: fewer than four descriptors (they stay in the list), or
  // a model this format cannot hold (a session not opening with A0, A1, A2 and a track, a last-session
  // number outside 1-99, more than 99 tracks, a session starting beyond list position 255), which
  // leaves the model empty.
  std::int32_t LoadFromRawToc(std::span<const std::uint8_t> buffer);
  // Distributes the CD-Text packs of a READ TOC format-5 answer over the entries.
  void DecodeCdText(std::span<const std::uint8_t> buffer);

  std::size_t EntryCount() const { return FEntries.size(); }
  const TTrack* GetEntry(std::int64_t i) const;
  TTrack* GetEntry(std::int64_t i);
  // 0 gives the disc entry (the A0 entry of the last session walked), n >= 1 the n-th track.
  const TTrack* GetTrack(std::int64_t n) const;
  TTrack* GetTrack(std::int64_t n);
  const TTrack* SessionEntry(std::int64_t s) const;
  TTrack* SessionEntry(std::int64_t s);

  std::int32_t TrackPregapStart(std::int64_t n) const;
  std::int32_t TrackEndLba(std::int64_t n) const;
  // The lead-out as SetLeadOut stored it: neither clamped nor corrected later.
  std::int32_t LastLeadOutLba() const;
  // Where session s's lead-out starts (its A2 entry), nothing for a session the model lacks.
  std::optional<std::int32_t> SessionLeadOutLba(std::int64_t s) const;
  bool HasAudioTracks() const;
  bool HasDataTracks() const;
  bool IsAudioTrack(std::int64_t n) const;
  bool IsDataTrack(std::int64_t n) const;
  std::int32_t AudioTrackCount() const;
  std::int32_t DataTrackCount() const;
  std::uint8_t FindTrackStartingAfter(std::int32_t value) const;
  // Track n's pregap starts at `pregapStart` (ignored for track 1, whose pregap starts in the
  // lead-in) and its indexes 2, 3, ... at `further`. The previous track of the session ends at the
  // pregap. False, and nothing changed, for positions out of order or outside the track.
  bool SetTrackIndexes(std::int64_t n, std::int32_t pregapStart, std::span<const std::int32_t> further);
  void SelectTrack(std::int64_t n);
  bool SetLeadOut(std::int32_t absolute);

  // Writers: false with the reason, never an exception, on any failure; an existing read-only file
  // is refused.
  TWriteResult SaveTocFile(const std::string& path);
  // The model back from a TOC control file, exactly as SaveTocFile wrote it (a later SaveTocFile
  // writes the same bytes but for the date); FileName becomes `path`. The file is outside input:
  // false, and the model left empty (FileName aside), for a file that cannot be read or that does
  // not hold a model the writer could have written. False and nothing changed while a load runs.
  bool LoadTocFile(const std::string& path);
  // The same from the file's bytes; FileName is left as it is.
  bool LoadTocBytes(std::span<const std::uint8_t> bytes);
  TWriteResult SaveCueSheet(const std::string& path) const;
  void GetTocListing(std::vector<std::string>& list) const;

 private:
  bool WalkSessions(std::int32_t& lead);
  bool ReadTocFile(std::span<const std::uint8_t> bytes);
  bool LinkLoadedEntries();
  void SetupTrack(TTrack& t) const;

  std::vector<std::unique_ptr<TTrack>> FEntries;
};

}  // namespace ferrolite
