#include "lang/LangPackInstall.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "lang/FStorage_obj.h"
#include "lang/Lang_Obj.h"
#include "util/BackupFile.h"
#include "util/Endian.h"
#include "util/UniqueFd.h"

namespace ferrolite {
namespace {

namespace fs = std::filesystem;

std::string ErrnoText(int error) { return std::strerror(error); }

// An empty text when every byte reached the disk.
std::string WriteFile(const fs::path& file, std::span<const std::byte> bytes) {
  int fd;
  do {
    fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return "cannot create " + file.string() + ": " + ErrnoText(errno);
  UniqueFd out(fd);
  while (!bytes.empty()) {
    const ssize_t n = ::write(out.Get(), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return "cannot write " + file.string() + ": " + ErrnoText(n < 0 ? errno : ENOSPC);
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  if (::fsync(out.Get()) != 0) return "cannot write " + file.string() + ": " + ErrnoText(errno);
  // A late write error shows up at close.
  if (::close(out.Release()) != 0) return "cannot write " + file.string() + ": " + ErrnoText(errno);
  return {};
}

std::string Hex4(std::uint16_t id) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", id);
  return text;
}

// A file cut short still opens (the store reads as far as its records hold together): the count in
// its header and its size must both agree with the records found.
bool WholeStore(const fs::path& file, std::span<const std::byte> bytes) {
  constexpr std::size_t kHead = kLanguageSignature.size() + 4;
  constexpr std::int64_t kRecordFrame = 12;  // length, tag and back-link around the payload
  if (bytes.size() < kHead) return false;
  const auto count = static_cast<std::int32_t>(
      LoadLE32(std::span<const std::uint8_t, 4>(reinterpret_cast<const std::uint8_t*>(bytes.data()) + kHead - 4, 4)));
  TStorefile store;
  store.SetSignature(kLanguageSignature);
  store.SetFilename(file.string());
  store.SetReadOnly(true);
  store.Open();
  if (!store.Opened() || store.RecordCount() != count) return false;
  auto end = static_cast<std::int64_t>(kHead);
  for (store.First(); !store.Eof(); store.Next()) end += store.PeekSize() + kRecordFrame;
  return end == static_cast<std::int64_t>(bytes.size());
}

// An empty text when the file is a whole language file of `langId` that this program reads.
std::string CheckPack(const fs::path& file, std::span<const std::byte> bytes, std::uint16_t langId) {
  if (!WholeStore(file, bytes)) return "the answer is not a language file, or not a whole one";
  TLanguageRecord probe;  // no roots: reads every record, changes no window
  try {
    if (!probe.LoadFromFile(file)) return "the answer is not a language file";
  } catch (const ELanguageFormatError& e) {
    return "the language file has a newer format (" + std::string(e.what()) + ")";
  }
  if (probe.LangId != langId)
    return "the file holds language " + Hex4(probe.LangId) + ", not the chosen " + Hex4(langId);
  return {};
}

}  // namespace

TPackInstaller::TPackInstaller()
    : Rename([](const fs::path& from, const fs::path& to) {
        std::error_code ec;
        fs::rename(from, to, ec);
        return ec;
      }) {}

fs::path TPackInstaller::TemporaryName(const fs::path& target) {
  fs::path temporary = target;
  return temporary.replace_extension(".NET");
}

TInstallResult TPackInstaller::Install(std::span<const std::byte> bytes, const fs::path& target,
                                       std::uint16_t langId) const {
  if (bytes.size() > MaxBytes) return {false, "the file is larger than " + std::to_string(MaxBytes) + " bytes"};
  const fs::path temporary = TemporaryName(target);
  std::error_code ec;
  // What an interrupted earlier install left behind.
  fs::remove(temporary, ec);
  const auto fail = [&temporary](std::string reason) {
    std::error_code ignored;  // the reason given is the first failure, not this clean-up's
    fs::remove(temporary, ignored);
    return TInstallResult{false, std::move(reason)};
  };
  if (std::string problem = WriteFile(temporary, bytes); !problem.empty()) return fail(std::move(problem));
  if (std::string problem = CheckPack(temporary, bytes, langId); !problem.empty()) return fail(std::move(problem));
  if (const std::error_code backup = BackupFile(target))
    return fail("cannot keep a backup of " + target.string() + ": " + backup.message());
  if (const std::error_code renamed = Rename(temporary, target))
    return fail("cannot rename " + temporary.string() + " to " + target.string() + ": " + renamed.message());
  return {true, {}};
}

}  // namespace ferrolite
