#pragma once
// What the C library entry points of the preload library share: the next definition of a
// function, the C library's own fstat, and the process state's node lookups.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <optional>

#include "preload/NodeAccess.h"
#include "preload/PreloadState.h"

namespace ferrolite::preload {

// The next definition of a C library function (dlsym returns an object pointer; POSIX makes it
// callable).
template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

int RealFstat(int fd, struct stat* st);

// The node an open file descriptor stands for, made this process's own (see NodeAccess.h).
inline std::optional<NodeHandle> NodeOf(int fd) { return AcquireNode(PreloadState::Process(), fd, RealFstat); }

// A stdio stream on the descriptor of an open CD-ROM node whose reads and seeks go to the disc.
FILE* OpenCdromStream(int fd, const char* mode);

}  // namespace ferrolite::preload
