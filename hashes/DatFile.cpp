#include "hashes/DatFile.h"

#include <algorithm>
#include <fstream>
#include <string>

#include "disc/OutputFile.h"

namespace ferrolite {
namespace {

std::string AttributeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::string DatRomLine(std::string_view fileName, const Digests& digests) {
  return "<rom name=\"" + AttributeText(fileName) + "\" size=\"" + std::to_string(digests.size) + "\" crc=\"" +
         Crc32Text(digests.crc32) + "\" md5=\"" + HexText(digests.md5) + "\" sha1=\"" + HexText(digests.sha1) + "\"/>";
}

std::vector<std::string> TrackFileNames(std::string_view name, std::span<const std::int32_t> numbers) {
  const bool twoDigits = std::any_of(numbers.begin(), numbers.end(), [](std::int32_t n) { return n >= 10; });
  std::vector<std::string> names;
  names.reserve(numbers.size());
  for (const std::int32_t n : numbers) {
    if (numbers.size() == 1) {
      names.push_back(std::string(name) + ".bin");
      continue;
    }
    std::string number = std::to_string(n);
    if (twoDigits && number.size() < 2) number.insert(0, 1, '0');
    names.push_back(std::string(name) + " (Track " + number + ").bin");
  }
  return names;
}

std::vector<std::string> DatLines(std::string_view name, std::string_view imageFileName, const ImageDigests& digests) {
  const auto& tracks = digests.tracks;
  std::vector<std::int32_t> numbers;
  for (const TrackDigests& t : tracks) numbers.push_back(t.track.number);
  const std::vector<std::string> names = TrackFileNames(name, numbers);
  std::vector<std::string> lines;
  lines.reserve(tracks.size() + 1);
  for (std::size_t i = 0; i < tracks.size(); ++i) lines.push_back(DatRomLine(names[i], tracks[i].digests));
  lines.push_back(DatRomLine(imageFileName, digests.image));
  return lines;
}

std::filesystem::path WriteDatFile(const std::filesystem::path& image, const ImageDigests& digests) {
  std::filesystem::path dat = image;
  dat.replace_extension(".dat");
  std::ofstream out;
  if (!OpenReplacingFile(dat, out))
    throw HashError(dat.string() + ": cannot be replaced (read-only, not a file, or its folder not writable)");
  for (const std::string& line : DatLines(image.stem().string(), image.filename().string(), digests))
    out << line << '\n';
  out.close();
  if (!out) throw HashError(dat.string() + ": writing failed");
  return dat;
}

}  // namespace ferrolite
