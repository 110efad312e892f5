#include "engine/CoalescingFile.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include "engine/File_obj.h"

namespace ferrolite {
namespace {

constexpr std::int64_t kPage = 4096;
constexpr std::size_t kMaxPiecesPerCall = IOV_MAX;

}  // namespace

CoalescingFile::CoalescingFile(int fd, std::filesystem::path name, std::size_t copyCapacity)
    : fd_(fd), name_(std::move(name)), own_(std::max<std::size_t>(copyCapacity, kPage)) {}

void CoalescingFile::Push(const std::uint8_t* data, std::size_t size) {
  // A run that follows the last one in memory extends its piece: a chunk of plain sectors is one
  // piece, and so are the copied blocks of a chunk.
  if (!pieces_.empty()) {
    iovec& last = pieces_.back();
    if (static_cast<const std::uint8_t*>(last.iov_base) + last.iov_len == data) {
      last.iov_len += size;
      bytes_ += size;
      return;
    }
  }
  pieces_.push_back({const_cast<std::uint8_t*>(data), size});
  bytes_ += size;
}

void CoalescingFile::Append(std::int64_t position, std::span<const std::uint8_t> run, TBytesHold hold) {
  if (run.empty()) return;
  if (!Continues(position)) ThrowFileWriteError(name_, EINVAL);
  if (bytes_ == 0) start_ = position;
  if (hold == TBytesHold::Reference) {
    references_ = true;
    Push(run.data(), run.size());
    return;
  }
  if (own_.size() - ownUsed_ < run.size()) {
    WriteAll();
    start_ = position;
    if (own_.size() < run.size()) ThrowFileWriteError(name_, EINVAL);
  }
  std::memcpy(own_.data() + ownUsed_, run.data(), run.size());
  Push(own_.data() + ownUsed_, run.size());
  ownUsed_ += run.size();
}

void CoalescingFile::WriteIfLarge(std::size_t minimum) {
  const std::int64_t end = start_ + static_cast<std::int64_t>(bytes_);
  const std::int64_t boundary = end / kPage * kPage;
  if (boundary <= start_ || boundary - start_ < static_cast<std::int64_t>(minimum)) return;
  WriteFront(static_cast<std::size_t>(boundary - start_));
}

void CoalescingFile::WriteAll() {
  if (bytes_ != 0) WriteFront(bytes_);
}

void CoalescingFile::Discard() {
  pieces_.clear();
  bytes_ = 0;
  ownUsed_ = 0;
  references_ = false;
}

void CoalescingFile::WriteFront(std::size_t count) {
  std::size_t first = 0;   // the piece the next byte comes from ...
  std::size_t offset = 0;  // ... and where in it
  std::vector<iovec> call;
  while (count != 0) {
    call.clear();
    std::size_t asked = 0;
    for (std::size_t i = first; i < pieces_.size() && asked < count && call.size() < kMaxPiecesPerCall; ++i) {
      const std::size_t skip = i == first ? offset : 0;
      const std::size_t take = std::min(pieces_[i].iov_len - skip, count - asked);
      call.push_back({static_cast<std::uint8_t*>(pieces_[i].iov_base) + skip, take});
      asked += take;
    }
    const ssize_t written = ::pwritev(fd_, call.data(), static_cast<int>(call.size()), static_cast<off_t>(start_));
    if (written <= 0) {
      if (written < 0 && errno == EINTR) continue;
      const int error = written < 0 ? errno : EIO;  // no progress and no reason: never loop on it
      // What reached the file is no longer gathered, so Written() tells how far the file goes.
      pieces_.erase(pieces_.begin(), pieces_.begin() + static_cast<std::ptrdiff_t>(first));
      if (!pieces_.empty()) {
        pieces_.front().iov_base = static_cast<std::uint8_t*>(pieces_.front().iov_base) + offset;
        pieces_.front().iov_len -= offset;
      }
      ThrowFileWriteError(name_, error);
    }
    auto done = static_cast<std::size_t>(written);
    start_ += written;
    bytes_ -= done;
    count -= done;
    while (done != 0) {
      const std::size_t left = pieces_[first].iov_len - offset;
      if (done < left) {
        offset += done;
        break;
      }
      done -= left;
      ++first;
      offset = 0;
    }
  }
  pieces_.erase(pieces_.begin(), pieces_.begin() + static_cast<std::ptrdiff_t>(first));
  if (!pieces_.empty()) {
    pieces_.front().iov_base = static_cast<std::uint8_t*>(pieces_.front().iov_base) + offset;
    pieces_.front().iov_len -= offset;
  }
  if (bytes_ == 0) {
    Discard();
    return;
  }
  // The tail (less than a page after WriteIfLarge) moves to the front of the file's own bytes, so
  // nothing the caller holds is referenced any more.
  std::array<std::uint8_t, kPage> tail{};
  std::size_t at = 0;
  for (const iovec& piece : pieces_) {
    if (at + piece.iov_len > tail.size()) return;  // a larger tail stays where it is
    std::memcpy(tail.data() + at, piece.iov_base, piece.iov_len);
    at += piece.iov_len;
  }
  std::memcpy(own_.data(), tail.data(), at);
  pieces_.assign(1, {own_.data(), at});
  ownUsed_ = at;
  references_ = false;
}

}  // namespace ferrolite
