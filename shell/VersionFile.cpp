#include "shell/VersionFile.h"

#include <cstddef>
#include <vector>

#include "util/AsciiText.h"
#include "util/Various_utils.h"

namespace ferrolite {
namespace {

constexpr std::size_t kLinesSearched = 10;
constexpr std::string_view kNotFoundMark = "404 NOT FOUND";

// Lines end with CR, LF or CR LF; a break at the very end starts no further line.
std::vector<std::string_view> SplitLines(std::string_view text, std::size_t most) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size() && lines.size() < most) {
    const std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return lines;
}

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A version file starts with its version, perhaps written "v3.0.1.2".
bool StartsWithVersion(std::string_view line) {
  line = TrimBlanks(line);
  if (!line.empty() && (line.front() == 'v' || line.front() == 'V')) line.remove_prefix(1);
  return !line.empty() && IsDigit(line.front());
}

}  // namespace

TVersionAnswer JudgeVersionFile(std::string_view body, std::string_view currentVersion) {
  TVersionAnswer answer;
  const std::vector<std::string_view> lines = SplitLines(body, kLinesSearched);
  if (lines.empty()) return answer;
  for (const std::string_view line : lines) {
    if (ToUpperAscii(line).find(kNotFoundMark) != std::string::npos) return answer;
  }
  const std::string_view first = lines.front();
  if (!StartsWithVersion(first)) return answer;
  answer.FirstLine = std::string(first);
  answer.Version = std::string(TrimBlanks(first.substr(0, first.find('-'))));
  const PackedVersion net = TextToVersion(answer.Version);
  const PackedVersion current = TextToVersion(TrimBlanks(currentVersion));
  answer.Verdict = net > current ? TVersionVerdict::Newer : TVersionVerdict::UpToDate;
  return answer;
}

}  // namespace ferrolite
