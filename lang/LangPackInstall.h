#pragma once
// Installing a language pack fetched from the update server: the bytes are written beside the
// installed file, read back as a language file of the expected language, and only then put in
// place in one rename, the previous file kept as a backup.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <system_error>

namespace ferrolite {

// A pack is texts and one small flag picture: a few hundred kilobytes at most.
inline constexpr std::size_t kMaxPackBytes = 4U << 20;

struct TInstallResult {
  bool Ok = false;
  std::string Reason;  // why it failed, in English; empty on success
};

class TPackInstaller {
 public:
  std::size_t MaxBytes = kMaxPackBytes;
  // The last step (std::filesystem::rename unless a test makes it fail).
  std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)> Rename;

  TPackInstaller();

  // The temporary file of a target: its extension replaced by ".NET".
  static std::filesystem::path TemporaryName(const std::filesystem::path& target);

  // Writes `bytes` to the temporary file, checks that it opens as a language file this program
  // reads, of language `langId`, keeps the current target under its backup name and renames the
  // temporary file over the target. On any failure the target is as it was and the temporary file
  // is gone.
  TInstallResult Install(std::span<const std::byte> bytes, const std::filesystem::path& target,
                         std::uint16_t langId) const;
};

}  // namespace ferrolite
