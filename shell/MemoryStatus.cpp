#include "shell/MemoryStatus.h"

#include <sys/sysinfo.h>

#include <algorithm>
#include <limits>

#include "util/Various_utils.h"

namespace ferrolite {
namespace {

constexpr std::uint64_t kMaxSize = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

std::uint64_t Bytes(unsigned long count, unsigned int unit) {
  const std::uint64_t scale = std::max(unit, 1U);
  if (count > std::numeric_limits<std::uint64_t>::max() / scale) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(count) * scale;
}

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
  figures.totalSwap = Bytes(info.totalswap, info.mem_unit);
  figures.freeSwap = Bytes(info.freeswap, info.mem_unit);
  return figures;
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
