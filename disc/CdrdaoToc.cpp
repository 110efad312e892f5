#include "disc/CdrdaoToc.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <vector>

#include "disc/OutputFile.h"

namespace ferrolite {
namespace {

constexpr std::int64_t kRawSectorBytes = 2352;

std::string MsfLength(std::int32_t sectors) {
  std::array<char, 24> text{};
  std::snprintf(text.data(), text.size(), "%02d:%02d:%02d", sectors / 4500, (sectors / 75) % 60, sectors % 75);
  return text.data();
}

bool IsAudio(const TTrack& t) { return t.IsAudioMode(); }

std::string_view TrackMode(const TTrack& t) {
  if (IsAudio(t)) return "AUDIO";
  return t.Mode == 1 ? "MODE1_RAW" : "MODE2_RAW";
}

bool AllDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// CCOOOYYSSSSS: country and owner in capitals or digits, year and serial in digits.
bool ValidIsrc(std::string_view s) {
  if (s.size() != 12) return false;
  const auto upperOrDigit = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  return std::all_of(s.begin(), s.begin() + 5, upperOrDigit) && AllDigits(s.substr(5));
}

// The CD-Text items a track may carry, by the field that holds each.
struct TextItem {
  std::string_view keyword;
  std::string TTrack::*field;
};
constexpr std::array<TextItem, 6> kTrackItems{{{"TITLE", &TTrack::Title},
                                               {"PERFORMER", &TTrack::Performer},
                                               {"SONGWRITER", &TTrack::Songwriter},
                                               {"COMPOSER", &TTrack::Composer},
                                               {"ARRANGER", &TTrack::Arranger},
                                               {"MESSAGE", &TTrack::Message}}};

void PutItem(std::ostream& out, std::string_view keyword, const std::string& text) {
  out << "    " << keyword << " \"" << CdrdaoString(text) << "\"\n";
}

class TocText {
 public:
  TocText(const TRawToc& toc, std::vector<const TTrack*> tracks) : toc_(toc), tracks_(std::move(tracks)) {
    disc_ = toc.GetTrack(0);
    // The burner wants an item given anywhere given for the disc and every track, so the items
    // in use are collected over all of them and written everywhere, empty where a text is missing.
    std::vector<const TTrack*> all = tracks_;
    if (disc_ != nullptr) all.push_back(disc_);
    for (const TextItem& item : kTrackItems)
      if (std::any_of(all.begin(), all.end(), [&](const TTrack* t) { return !(t->*item.field).empty(); }))
        used_.push_back(item);
    // A disc identifier asks for an ISRC item on every track.
    codes_ = std::any_of(all.begin(), all.end(), [](const TTrack* t) { return !t->UpcIsrc.empty(); }) ||
             (disc_ != nullptr && !disc_->DiscId.empty());
    text_ = !used_.empty() || codes_ || (disc_ != nullptr && !disc_->Genre.empty());
  }

  void Write(std::ostream& out) const {
    out << SessionType() << "\n";
    if (toc_.Catalog.size() == 13 && AllDigits(toc_.Catalog)) out << "CATALOG \"" << toc_.Catalog << "\"\n";
    if (text_) {
      out << "CD_TEXT {\n  LANGUAGE_MAP {\n    0 : EN\n  }\n  LANGUAGE 0 {\n";
      for (const TextItem& item : used_) PutItem(out, item.keyword, disc_ != nullptr ? disc_->*item.field : "");
      if (disc_ != nullptr && !disc_->DiscId.empty()) PutItem(out, "DISC_ID", disc_->DiscId);
      if (disc_ != nullptr && !disc_->Genre.empty()) PutItem(out, "GENRE", disc_->Genre);
      if (codes_) PutItem(out, "UPC_EAN", disc_ != nullptr ? disc_->UpcIsrc : "");
      out << "  }\n}\n";
    }
  }

  void WriteTrackText(std::ostream& out, const TTrack& t) const {
    if (!text_) return;
    out << "CD_TEXT {\n  LANGUAGE 0 {\n";
    for (const TextItem& item : used_) PutItem(out, item.keyword, t.*item.field);
    if (codes_) PutItem(out, "ISRC", t.UpcIsrc);
    out << "  }\n}\n";
  }

 private:
  std::string_view SessionType() const {
    const bool mode2 =
        std::any_of(tracks_.begin(), tracks_.end(), [](const TTrack* t) { return !IsAudio(*t) && t->Mode != 1; });
    // Only this type may be burned as one session of several.
    if (mode2 || toc_.SessionCount > 1) return "CD_ROM_XA";
    return std::all_of(tracks_.begin(), tracks_.end(), [](const TTrack* t) { return IsAudio(*t); }) ? "CD_DA"
                                                                                                    : "CD_ROM";
  }

  const TRawToc& toc_;
  std::vector<const TTrack*> tracks_;
  const TTrack* disc_ = nullptr;
  std::vector<TextItem> used_;
  bool codes_ = false;
  bool text_ = false;
};

void WriteTrack(std::ostream& out, const TTrack& t, const TrackFile& file, const TocText& text) {
  out << "\n// Track " << int{t.Point} << "\nTRACK " << TrackMode(t) << "\n";
  out << ((t.AdrControl & 0x02) != 0 ? "COPY\n" : "NO COPY\n");
  if (IsAudio(t)) {
    out << ((t.AdrControl & 0x01) != 0 ? "PRE_EMPHASIS\n" : "NO PRE_EMPHASIS\n");
    out << ((t.AdrControl & 0x08) != 0 ? "FOUR_CHANNEL_AUDIO\n" : "TWO_CHANNEL_AUDIO\n");
    if (ValidIsrc(t.Isrc)) out << "ISRC \"" << t.Isrc << "\"\n";
  }
  text.WriteTrackText(out, t);
  const std::int64_t offset = std::int64_t{file.first - file.origin} * kRawSectorBytes;
  const std::string length = MsfLength(file.end - file.first);
  if (IsAudio(t)) {
    out << "FILE \"" << CdrdaoString(file.name) << "\" SWAP #" << offset << " 0 " << length << "\n";
  } else {
    out << "DATAFILE \"" << CdrdaoString(file.name) << "\" #" << offset << " " << length << "\n";
  }
  if (t.Index[1] > file.first) out << "START " << MsfLength(t.Index[1] - file.first) << "\n";
  for (std::size_t k = 2; k <= t.UsedIndexCount(); ++k) out << "INDEX " << MsfLength(t.Index[k] - t.Index[1]) << "\n";
}

}  // namespace

std::string CdrdaoString(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\' || b < 0x20 || b > 0x7E) {
      std::array<char, 8> octal{};
      std::snprintf(octal.data(), octal.size(), "\\%03o", b);
      out += octal.data();
    } else {
      out += c;
    }
  }
  return out;
}

TWriteResult SaveCdrdaoToc(const TRawToc& toc, const ExportLayout& layout, std::uint8_t session,
                           const std::string& path) {
  try {
    std::vector<const TTrack*> tracks;
    std::vector<const TrackFile*> files;
    for (std::int64_t n = 1; n <= toc.TrackCount; ++n) {
      const TTrack* t = toc.GetTrack(n);
      const TrackFile* file = layout.ForTrack(n);
      if (t == nullptr || file == nullptr) return {"the disc model lacks track " + std::to_string(n)};
      if (t->Session != session) continue;
      tracks.push_back(t);
      files.push_back(file);
    }
    if (tracks.empty()) return {"session " + std::to_string(session) + " has no tracks"};
    const TocText text(toc, tracks);
    std::ofstream out;
    if (!OpenReplacingFile(path, out)) return {"the file cannot be replaced or created"};
    text.Write(out);
    for (std::size_t i = 0; i < tracks.size(); ++i) WriteTrack(out, *tracks[i], *files[i], text);
    out.close();
    if (out.fail()) return {"the file could not be written"};
    return {};
  } catch (const std::exception& e) {
    return {e.what()};
  }
}

}  // namespace ferrolite
