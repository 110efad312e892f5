#pragma once
// The machine's memory figures the about box shows: read from the kernel, then turned into texts
// by a pure function so the arithmetic and the layout of the numbers can be checked.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ferrolite {

struct TMemoryFigures {
  std::uint64_t totalPhysical = 0;  // bytes
  std::uint64_t freePhysical = 0;
  std::uint64_t totalSwap = 0;
  std::uint64_t freeSwap = 0;
};

struct TMemoryTexts {
  std::string totalPhysical;
  std::string freePhysical;
  std::string totalSwap;
  std::string freeSwap;
  std::string load;  // "37 %"
};

// sysinfo(2), with the free physical memory from /proc/meminfo's MemAvailable where the kernel
// gives it (page cache that can be dropped counts as free); nullopt when the kernel refuses.
std::optional<TMemoryFigures> ReadMemoryFigures();

// "MemAvailable:" of a /proc/meminfo text, in bytes; nullopt when the line is missing or malformed.
std::optional<std::uint64_t> MemAvailableBytes(std::string_view meminfo);

// The share of physical memory in use, 0..100, rounded down; 0 when the total is unknown.
int MemoryLoadPercent(const TMemoryFigures& figures);

// Every size through FormatByteSize (so the language's units apply), and the load in percent.
TMemoryTexts FormatMemoryFigures(const TMemoryFigures& figures);

}  // namespace ferrolite
