#pragma once
// One output file written in large pieces: byte runs handed over in file order are gathered and
// written with one pwritev once they reach a page boundary far enough ahead, so the file system
// sees few large page-aligned writes instead of one small write per chunk of sectors.
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace ferrolite {

// Whether gathered bytes stay where the caller has them until written, or are copied at once.
enum class TBytesHold : std::uint8_t { Reference, Copy };

class CoalescingFile {
 public:
  // `copyCapacity`: bytes the file keeps of its own (copied runs and the carried tail of a write).
  CoalescingFile(int fd, std::filesystem::path name, std::size_t copyCapacity);

  // Whether a run at `position` continues the gathered ones (always, when none are gathered).
  bool Continues(std::int64_t position) const {
    return bytes_ == 0 || position == start_ + static_cast<std::int64_t>(bytes_);
  }
  // Gathers a run that continues the gathered ones (see Continues). Referenced bytes must stay as
  // they are until HoldsReferences() is false.
  void Append(std::int64_t position, std::span<const std::uint8_t> run, TBytesHold hold);
  // Writes up to the last page boundary of the gathered bytes when that is `minimum` bytes or more
  // ahead; the rest (less than a page) is copied, so no referenced byte is held after a write.
  void WriteIfLarge(std::size_t minimum);
  // Writes everything gathered.
  void WriteAll();
  // Forgets what is gathered (after a failure).
  void Discard();

  // The first byte not yet in the file; every gathered byte lies at or after it.
  std::int64_t Written() const { return start_; }
  std::size_t Pending() const { return bytes_; }
  std::size_t Pieces() const { return pieces_.size(); }
  bool HoldsReferences() const { return references_; }
  const std::filesystem::path& Name() const { return name_; }

 private:
  int fd_;
  std::filesystem::path name_;
  std::vector<std::uint8_t> own_;  // fixed size: pieces point into it
  std::size_t ownUsed_ = 0;
  std::vector<iovec> pieces_;
  std::int64_t start_ = 0;  // file offset of the first gathered byte
  std::size_t bytes_ = 0;
  bool references_ = false;

  // Writes the first `count` gathered bytes; throws FileWriteError with what was written taken off.
  void WriteFront(std::size_t count);
  void Push(const std::uint8_t* data, std::size_t size);
};

}  // namespace ferrolite
