#pragma once
// The file position of an open CD-ROM node. It lives in a shared anonymous page, so a forked child
// and its parent move one position, as they would on a kernel file description. exec drops the
// page: a program started on an inherited descriptor begins at 0 (the kernel would keep it).
#include <atomic>
#include <cstdint>
#include <memory>

namespace ferrolite::preload {

class SharedPosition {
  struct Key {
    explicit Key() = default;
  };

 public:
  // A position of 0; if the page cannot be mapped, one private to this process.
  static std::shared_ptr<SharedPosition> Make();

  explicit SharedPosition(Key);
  ~SharedPosition();
  SharedPosition(const SharedPosition&) = delete;
  SharedPosition& operator=(const SharedPosition&) = delete;

  std::int64_t Load() const { return value_->load(); }
  void Store(std::int64_t v) { value_->store(v); }

 private:
  using Value = std::atomic<std::int64_t>;
  static_assert(Value::is_always_lock_free, "a lock-free atomic works across processes");

  Value fallback_{0};
  Value* value_ = &fallback_;
  bool mapped_ = false;
};

}  // namespace ferrolite::preload
