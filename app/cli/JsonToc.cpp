#include "app/cli/JsonToc.h"

#include <array>
#include <nlohmann/json.hpp>
#include <utility>

#include "disc/TrackStretch.h"

namespace ferrolite::cli {
namespace {

using nlohmann::json;

std::string_view TrackType(const TTrack& t) {
  switch (t.Mode) {
    case 1:
      return "mode1";
    case 2:
      return "mode2";
    case 3:
      return "cdg";
    case 4:
      return "cdi";
    default:
      return "audio";
  }
}

// The CD-Text fields by the names of their packs; empty ones are left out.
json CdText(const TTrack& t) {
  const std::array<std::pair<const char*, const std::string*>, 13> texts{{
      {"title", &t.Title},
      {"performer", &t.Performer},
      {"songwriter", &t.Songwriter},
      {"composer", &t.Composer},
      {"arranger", &t.Arranger},
      {"message", &t.Message},
      {"disc_id", &t.DiscId},
      {"genre", &t.Genre},
      {"reserved_8a", &t.Reserved8A},
      {"reserved_8b", &t.Reserved8B},
      {"reserved_8c", &t.Reserved8C},
      {"closed_info", &t.ClosedInfo},
      {"upc_isrc", &t.UpcIsrc},
  }};
  json text = json::object();
  for (const auto& [key, value] : texts)
    if (!value->empty()) text[key] = DiscTextUtf8(*value);
  if (t.TocInfo != 0) text["toc_info"] = t.TocInfo;
  if (t.TocInfo2 != 0) text["toc_info2"] = t.TocInfo2;
  return text;
}

json Flags(const TTrack& t) {
  return {{"data", t.IsDataEntry()},
          {"copy_permitted", (t.AdrControl & 0x02) != 0},
          {"pre_emphasis", (t.AdrControl & 0x01) != 0},
          {"four_channel", (t.AdrControl & 0x08) != 0}};
}

json Track(const TRawToc& toc, std::int64_t n, const TTrack& t) {
  json indexes = json::array();
  // The first track's pregap before LBA 0 lies in the lead-in.
  if (t.Index[0] < t.Index[1]) indexes.push_back({{"number", 0}, {"lba", t.Index[0]}});
  for (std::size_t k = 1; k <= t.UsedIndexCount(); ++k) indexes.push_back({{"number", k}, {"lba", t.Index[k]}});
  json track{{"number", t.Point},
             {"session", t.Session},
             {"type", TrackType(t)},
             {"control", t.AdrControl & 0x0F},
             {"flags", Flags(t)},
             {"pregap_lba", t.Index[0]},
             {"start_lba", t.Index[1]},
             {"end_lba", t.EndLba},
             {"sectors", t.EndLba - t.Index[1]},
             {"indexes", std::move(indexes)},
             {"image_first_lba", TrackStretchStart(toc, n)},
             {"image_end_lba", std::min(TrackStretchEnd(toc, n), toc.LeadOutLba)},
             {"file", {{"name", t.FileName}, {"offset", t.FileOffset}}}};
  if (!t.Isrc.empty()) track["isrc"] = t.Isrc;
  if (json text = CdText(t); !text.empty()) track["cd_text"] = std::move(text);
  return track;
}

json Entry(const TTrack& e) {
  return {{"session", e.Session}, {"point", e.Point},
          {"adr", e.Adr()},       {"control", e.AdrControl & 0x0F},
          {"tno", e.Tno},         {"atime_lba", e.ATime - kPregapFrames},
          {"zero", e.Zero},       {"ptime_lba", e.PTime - kPregapFrames}};
}

}  // namespace

std::string DiscTextUtf8(std::string_view latin1) {
  std::string out;
  out.reserve(latin1.size());
  for (const char c : latin1) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(0xC0 | (b >> 6));
      out += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return out;
}

json TocJson(const TRawToc& toc) {
  json sessions = json::array();
  for (std::int64_t s = 1; s <= toc.SessionCount; ++s) {
    json session{{"number", s}};
    std::vector<std::int32_t> numbers;
    for (std::int64_t n = 1; n <= toc.TrackCount; ++n)
      if (const TTrack* t = toc.GetTrack(n); t != nullptr && t->Session == s) numbers.push_back(t->Point);
    if (!numbers.empty()) {
      session["first_track"] = numbers.front();
      session["last_track"] = numbers.back();
    }
    if (const auto leadOut = toc.SessionLeadOutLba(s)) session["lead_out_lba"] = *leadOut;
    sessions.push_back(std::move(session));
  }
  json tracks = json::array();
  for (std::int64_t n = 1; n <= toc.TrackCount; ++n)
    if (const TTrack* t = toc.GetTrack(n)) tracks.push_back(Track(toc, n, *t));
  json entries = json::array();
  for (std::size_t i = 0; i < toc.EntryCount(); ++i)
    entries.push_back(Entry(*toc.GetEntry(static_cast<std::int64_t>(i))));

  json disc{{"volume_label", DiscTextUtf8(toc.VolumeLabel)},
            {"system_id", DiscTextUtf8(toc.SystemId)},
            {"comment", DiscTextUtf8(toc.Comment)},
            {"catalog", toc.Catalog},
            {"lead_out_lba", toc.LeadOutLba},
            {"track_count", toc.TrackCount},
            {"flags",
             {{"toc_anomaly", toc.TocAnomaly},
              {"subchannels_extracted", toc.SubchannelsExtracted},
              {"pq_subchannel_only", toc.PqSubchannelOnly},
              {"early_read_errors", toc.EarlyReadErrors}}}};
  if (const TTrack* a0 = toc.GetTrack(0)) {
    if (json text = CdText(*a0); !text.empty()) disc["cd_text"] = std::move(text);
  }
  json files{{"toc", toc.FileName}, {"image", toc.ImageFileName}};
  if (!toc.SubchannelFileName.empty()) files["subchannel"] = toc.SubchannelFileName;
  return {{"disc", std::move(disc)},
          {"files", std::move(files)},
          {"sessions", std::move(sessions)},
          {"tracks", std::move(tracks)},
          {"toc_entries", std::move(entries)}};
}

std::string JsonText(const json& value) { return value.dump(2, ' ', false, json::error_handler_t::replace); }

}  // namespace ferrolite::cli
