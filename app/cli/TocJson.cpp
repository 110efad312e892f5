#include "app/cli/TocJson.h"

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace ferrolite::cli {
namespace {

// The CD-Text fields of an entry that carry text, by their usual names; none: an empty object.
nlohmann::json CdTextJson(const TTrack& t) {
  const std::vector<std::pair<const char*, const std::string*>> fields{
      {"title", &t.Title},       {"performer", &t.Performer}, {"songwriter", &t.Songwriter},
      {"composer", &t.Composer}, {"arranger", &t.Arranger},   {"message", &t.Message},
      {"disc_id", &t.DiscId},    {"genre", &t.Genre},         {"upc_isrc", &t.UpcIsrc}};
  nlohmann::json j = nlohmann::json::object();
  for (const auto& [name, value] : fields)
    if (!value->empty()) j[name] = *value;
  return j;
}

const char* ModeName(const TTrack& t) {
  switch (t.Mode) {
    case 0:
      return "audio";
    case 1:
      return "mode1";
    case 2:
      return "mode2";
    case 3:
      return "cd+g";
    case 4:
      return "cd-i";
    default:
      return "unknown";
  }
}

nlohmann::json TrackJson(const TRawToc& toc, std::int64_t n, const TTrack& t) {
  nlohmann::json indexes = nlohmann::json::array();
  const std::size_t used = t.UsedIndexCount();
  for (std::size_t i = 0; i <= used; ++i) {
    // Index 0 is the pregap; it is only there when the pregap has a length.
    if (i == 0 && t.Index[0] == t.Index[1]) continue;
    indexes.push_back({{"number", i}, {"lba", t.Index[i]}});
  }
  nlohmann::json j{{"number", t.Point},
                   {"session", t.Session},
                   {"mode", ModeName(t)},
                   {"data", t.IsDataEntry()},
                   {"start_lba", t.GetIndex(1)},
                   {"pregap_lba", toc.TrackPregapStart(n)},
                   {"end_lba", toc.TrackEndLba(n)},
                   {"indexes", std::move(indexes)},
                   {"cd_text", CdTextJson(t)}};
  j["isrc"] = t.Isrc.empty() ? nlohmann::json(nullptr) : nlohmann::json(t.Isrc);
  return j;
}

}  // namespace

nlohmann::json TocJson(const TRawToc& toc) {
  nlohmann::json sessions = nlohmann::json::array();
  for (std::int64_t s = 1; s <= toc.SessionCount; ++s) {
    nlohmann::json session{{"number", s}};
    const auto leadOut = toc.SessionLeadOutLba(s);
    session["lead_out_lba"] = leadOut ? nlohmann::json(*leadOut) : nlohmann::json(nullptr);
    sessions.push_back(std::move(session));
  }
  nlohmann::json tracks = nlohmann::json::array();
  for (std::int64_t n = 1; n <= toc.TrackCount; ++n)
    if (const TTrack* t = toc.GetTrack(n)) tracks.push_back(TrackJson(toc, n, *t));
  const TTrack* disc = toc.GetTrack(0);
  nlohmann::json j{{"sessions", std::move(sessions)},
                   {"tracks", std::move(tracks)},
                   {"lead_out_lba", toc.LastLeadOutLba()},
                   {"cd_text", disc != nullptr ? CdTextJson(*disc) : nlohmann::json::object()},
                   {"has_cd_text", toc.HasCdText}};
  j["catalog"] = toc.Catalog.empty() ? nlohmann::json(nullptr) : nlohmann::json(toc.Catalog);
  j["volume_label"] = toc.VolumeLabel.empty() ? nlohmann::json(nullptr) : nlohmann::json(toc.VolumeLabel);
  nlohmann::json files = nlohmann::json::object();
  if (!toc.ImageFileName.empty()) files["image"] = toc.ImageFileName;
  if (!toc.SubchannelFileName.empty()) files["subchannel"] = toc.SubchannelFileName;
  j["files"] = std::move(files);
  return j;
}

}  // namespace ferrolite::cli
