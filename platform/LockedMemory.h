#pragma once
// Page-aligned, zero-filled memory that is locked in physical memory where the system allows it.
// Linux pins the pages of an SG_IO transfer itself, so a refused lock is no failure: the memory is
// still handed out, only unlocked.
#include <cstddef>
#include <cstdint>
#include <span>

namespace ferrolite::platform {

class LockedBuffer {
 public:
  LockedBuffer() = default;
  // Throws std::bad_alloc when no memory at all can be obtained.
  explicit LockedBuffer(std::size_t size);
  ~LockedBuffer();
  LockedBuffer(LockedBuffer&& other) noexcept;
  LockedBuffer& operator=(LockedBuffer&& other) noexcept;
  LockedBuffer(const LockedBuffer&) = delete;
  LockedBuffer& operator=(const LockedBuffer&) = delete;

  std::span<std::uint8_t> Span() const { return {data_, size_}; }
  std::uint8_t* Data() const { return data_; }
  std::size_t Size() const { return size_; }
  bool Locked() const { return locked_; }
  // True when the memory came from the page allocator (mmap); false for the heap fall-back.
  bool Mapped() const { return mapped_; }

 private:
  void Release() noexcept;
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  bool locked_ = false;
  bool mapped_ = false;
};

}  // namespace ferrolite::platform
