// Version files of the update server judged against a fixed running version.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shell/VersionFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const ferrolite::TVersionAnswer answer = ferrolite::JudgeVersionFile(body, "3.0.1.1");
  // What is shown comes from the first line and never from beyond the body.
  if (answer.Version.size() > answer.FirstLine.size() || answer.FirstLine.size() > size) __builtin_trap();
  return 0;
}
