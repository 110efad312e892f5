#include "preload/SharedPosition.h"

#include <sys/mman.h>

#include <new>

namespace ferrolite::preload {

SharedPosition::SharedPosition(Key) {
  void* page = ::mmap(nullptr, sizeof(Value), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  // Without the page the position still works, only not across fork.
  if (page == MAP_FAILED) return;
  value_ = new (page) Value(0);
  mapped_ = true;
}

std::shared_ptr<SharedPosition> SharedPosition::Make() { return std::make_shared<SharedPosition>(Key{}); }

SharedPosition::~SharedPosition() {
  if (mapped_) ::munmap(value_, sizeof(Value));
}

}  // namespace ferrolite::preload
