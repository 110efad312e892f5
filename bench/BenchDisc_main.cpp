// The benchmark disc for scripts (bench/node_compare.sh):
//   bench_disc MIB                          generates the disc once; prints its CUE sheet's path
//   bench_disc check MIB IMAGE RECORD [swapped] [data] [gap=N]
//                                           compares an image read from it with its BIN: records of
//                                           RECORD bytes (main channel first); audio big-endian
//                                           (swapped); the data track only (data); without the N
//                                           sectors before the audio track (gap=N)
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "bench/BenchDisc.h"
#include "bench/ImageCheck.h"

namespace {

using namespace ferrolite::bench;

std::optional<std::uint32_t> Number(std::string_view text, std::uint32_t max) {
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value == 0 || value > max) return std::nullopt;
  return value;
}

int Usage() {
  std::fprintf(stderr, "usage: bench_disc MIB | bench_disc check MIB IMAGE RECORD [swapped] [data] [gap=N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Up to a full 80-minute disc's worth of BIN.
  constexpr std::uint32_t kMaxMib = 800;
  try {
    if (argc == 2) {
      const auto mib = Number(argv[1], kMaxMib);
      if (!mib) return Usage();
      std::printf("%s\n", BenchDisc(*mib).c_str());
      return 0;
    }
    if (argc < 5 || std::string_view(argv[1]) != "check") return Usage();
    const auto mib = Number(argv[2], kMaxMib);
    const auto record = Number(argv[4], 4096);
    if (!mib || !record) return Usage();
    ImageCheck check;
    check.image = argv[3];
    check.record = *record;
    check.firstAudio = BenchDiscDataSectors(*mib);
    for (int i = 5; i < argc; ++i) {
      const std::string_view flag = argv[i];
      if (flag == "swapped") {
        check.swappedAudio = true;
      } else if (flag == "data") {
        check.dataOnly = true;
      } else if (const auto gap = Number(flag.substr(flag.find('=') + 1), 4500); flag.starts_with("gap=") && gap) {
        check.missingBeforeAudio = *gap;
      } else {
        return Usage();
      }
    }
    if (const auto problem = CompareImage(BenchDisc(*mib).replace_extension(".bin"), check)) {
      std::printf("%s\n", problem->c_str());
      return 1;
    }
    std::printf("same\n");
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_disc: %s\n", e.what());
    return 1;
  }
}
