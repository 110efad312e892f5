#include "app/cli/ExportFiles.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "app/cli/ExitCodes.h"
#include "util/RegularFile.h"
#include "util/UniqueFd.h"

namespace ferrolite::cli {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void Fail(const fs::path& path, const std::string& what, int error) {
  throw std::system_error(error, std::generic_category(), path.string() + ": " + what);
}

RegularFile OpenSource(const fs::path& source) {
  RegularFile file = OpenRegularFile(source);
  if (file.problem.kind != FileProblem::Kind::None) throw CliError(kExitUsage, file.problem.Message(source));
  return file;
}

// Whatever is at `target` goes (by unlinking: a hard link to a master stays the master's), unless it
// is a directory.
void ClearTarget(const fs::path& target) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(target, ec);
  if (!fs::exists(st)) return;
  if (fs::is_directory(st)) Fail(target, "is a directory", EISDIR);
  if (::unlink(target.c_str()) != 0) Fail(target, "cannot be replaced", errno);
}

UniqueFd CreateTarget(const fs::path& target) {
  UniqueFd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (!fd.Valid()) Fail(target, "cannot be created", errno);
  return fd;
}

// Copies `length` bytes from `offset`; the kernel may share blocks where the file system can.
void CopyBytes(const UniqueFd& from, std::uint64_t offset, std::uint64_t length, const UniqueFd& to,
               const fs::path& target) {
  auto in = static_cast<loff_t>(offset);
  std::uint64_t left = length;
  bool plain = false;
  std::array<char, 1 << 16> buffer{};
  while (left > 0) {
    const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(left, 1U << 30));
    ssize_t n = -1;
    if (!plain) {
      n = ::copy_file_range(from.Get(), &in, to.Get(), nullptr, chunk, 0);
      // Not across these file systems: read and write.
      if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
        plain = true;
        continue;
      }
    } else {
      const ssize_t got = ::pread(from.Get(), buffer.data(), std::min(chunk, buffer.size()), in);
      if (got > 0) {
        for (ssize_t done = 0; done < got;) {
          const ssize_t w = ::write(to.Get(), buffer.data() + done, static_cast<std::size_t>(got - done));
          if (w < 0 && errno == EINTR) continue;
          if (w <= 0) Fail(target, "write failed", w < 0 ? errno : EIO);
          done += w;
        }
        in += got;
      }
      n = got;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail(target, "copy failed", errno);
    if (n == 0) Fail(target, "the source ended early", EIO);
    left -= static_cast<std::uint64_t>(n);
  }
  if (::fsync(to.Get()) != 0) Fail(target, "cannot be synchronised", errno);
}

// Removes a partial target when a copy fails.
class TargetGuard {
 public:
  explicit TargetGuard(fs::path target) : target_(std::move(target)) {}
  ~TargetGuard() {
    if (!done_) ::unlink(target_.c_str());
  }
  TargetGuard(const TargetGuard&) = delete;
  TargetGuard& operator=(const TargetGuard&) = delete;
  void Done() { done_ = true; }

 private:
  fs::path target_;
  bool done_ = false;
};

}  // namespace

std::string_view PlacementText(Placement p) {
  switch (p) {
    case Placement::Reflink:
      return "reflink";
    case Placement::HardLink:
      return "hard link";
    case Placement::Copy:
      return "copy";
  }
  return "?";
}

Placement PlaceWholeFile(const fs::path& source, const fs::path& target) {
  const RegularFile from = OpenSource(source);
  std::error_code ec;
  if (fs::equivalent(source, target, ec)) return Placement::HardLink;  // already the same file
  ClearTarget(target);
  {
    UniqueFd to = CreateTarget(target);
    TargetGuard guard(target);  // removes the empty file unless the clone succeeds
    if (::ioctl(to.Get(), FICLONE, from.fd.Get()) == 0) {
      guard.Done();
      return Placement::Reflink;
    }
  }
  // No shared blocks here: a second name for the same file, or else a copy.
  if (::link(source.c_str(), target.c_str()) == 0) return Placement::HardLink;
  UniqueFd to = CreateTarget(target);
  TargetGuard guard(target);
  CopyBytes(from.fd, 0, from.size, to, target);
  guard.Done();
  return Placement::Copy;
}

void WriteFileSlice(const fs::path& source, std::uint64_t offset, std::uint64_t length, const fs::path& target) {
  const RegularFile from = OpenSource(source);
  if (offset > from.size || length > from.size - offset)
    throw CliError(kExitUsage, source.string() + " is shorter than the disc it holds");
  ClearTarget(target);
  UniqueFd to = CreateTarget(target);
  TargetGuard guard(target);
  CopyBytes(from.fd, offset, length, to, target);
  guard.Done();
}

}  // namespace ferrolite::cli
