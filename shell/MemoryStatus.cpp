#include "shell/MemoryStatus.h"

#include <sys/sysinfo.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>

#include "util/RegularFile.h"
#include "util/Various_utils.h"

namespace ferrolite {
namespace {

constexpr std::uint64_t kMaxSize = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

std::uint64_t Bytes(unsigned long count, unsigned int unit) {
  const std::uint64_t scale = std::max(unit, 1U);
  if (count > std::numeric_limits<std::uint64_t>::max() / scale) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(count) * scale;
}

// /proc/meminfo is a few kB; more is not that file.
constexpr std::uint64_t kMeminfoLimit = 64 * 1024;

std::string Size(std::uint64_t bytes) { return FormatByteSize(static_cast<std::int64_t>(std::min(bytes, kMaxSize))); }

}  // namespace

std::optional<TMemoryFigures> ReadMemoryFigures() {
  struct sysinfo info {};
  if (::sysinfo(&info) != 0) return std::nullopt;
  TMemoryFigures figures;
  figures.totalPhysical = Bytes(info.totalram, info.mem_unit);
  // Buffers are given back on demand, so they count as free; the page cache is not in sysinfo.
  figures.freePhysical =
      std::min(figures.totalPhysical, Bytes(info.freeram, info.mem_unit) + Bytes(info.bufferram, info.mem_unit));
  const RegularFileText meminfo = ReadRegularFile("/proc/meminfo", kMeminfoLimit);
  if (meminfo.problem.kind == FileProblem::Kind::None) {
    if (const auto available = MemAvailableBytes(meminfo.text))
      figures.freePhysical = std::min(figures.totalPhysical, *available);
  }
  figures.totalSwap = Bytes(info.totalswap, info.mem_unit);
  figures.freeSwap = Bytes(info.freeswap, info.mem_unit);
  return figures;
}

std::optional<std::uint64_t> MemAvailableBytes(std::string_view meminfo) {
  constexpr std::string_view kKey = "MemAvailable:";
  std::size_t at = meminfo.find(kKey);
  while (at != std::string_view::npos && at != 0 && meminfo[at - 1] != '\n') at = meminfo.find(kKey, at + 1);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = meminfo.substr(at + kKey.size());
  rest = rest.substr(0, rest.find('\n'));
  const auto digits = rest.find_first_not_of(' ');
  if (digits == std::string_view::npos) return std::nullopt;
  rest.remove_prefix(digits);
  std::uint64_t kib = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), kib);
  if (error != std::errc() || std::string_view(end, static_cast<std::size_t>(rest.data() + rest.size() - end)) != " kB")
    return std::nullopt;
  if (kib > std::numeric_limits<std::uint64_t>::max() / 1024) return std::nullopt;
  return kib * 1024;
}

int MemoryLoadPercent(const TMemoryFigures& figures) {
  if (figures.totalPhysical == 0) return 0;
  const std::uint64_t used = figures.totalPhysical - std::min(figures.freePhysical, figures.totalPhysical);
  // Divided first where the product could overflow: a byte of precision does not matter in percent.
  if (used > std::numeric_limits<std::uint64_t>::max() / 100)
    return static_cast<int>(std::min<std::uint64_t>(used / (figures.totalPhysical / 100), 100));
  return static_cast<int>(used * 100 / figures.totalPhysical);
}

TMemoryTexts FormatMemoryFigures(const TMemoryFigures& figures) {
  TMemoryTexts texts;
  texts.totalPhysical = Size(figures.totalPhysical);
  texts.freePhysical = Size(figures.freePhysical);
  texts.totalSwap = Size(figures.totalSwap);
  texts.freeSwap = Size(figures.freeSwap);
  texts.load = std::to_string(MemoryLoadPercent(figures)) + " %";
  return texts;
}

}  // namespace ferrolite
