// The C library entry points the preload library takes over. Each one looks whether its path or
// descriptor is a configured virtual node; everything else goes on to the C library untouched.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "preload/FakeNode.h"
#include "preload/InterposeCommon.h"
#include "preload/PreloadState.h"
#include "preload/SgIoctl.h"

namespace ferrolite::preload {

int RealFstat(int fd, struct stat* st) {
  using FstatFn = int (*)(int, struct stat*);
  static const auto f = Next<FstatFn>("fstat");
  return f(fd, st);
}

}  // namespace ferrolite::preload

namespace {

using namespace ferrolite::preload;

static_assert(sizeof(struct stat) == sizeof(struct stat64), "stat and stat64 share one layout here");

using StatFn = int (*)(const char*, struct stat*);
using FstatatFn = int (*)(int, const char*, struct stat*, int);
using StatxFn = int (*)(int, const char*, int, unsigned, struct statx*);
using OpenFn = int (*)(const char*, int, ...);
using OpenatFn = int (*)(int, const char*, int, ...);
using Open2Fn = int (*)(const char*, int);
using Openat2Fn = int (*)(int, const char*, int);
using FopenFn = FILE* (*)(const char*, const char*);
using AccessFn = int (*)(const char*, int);
using FaccessatFn = int (*)(int, const char*, int, int);
using RealpathFn = char* (*)(const char*, char*);
using RealpathChkFn = char* (*)(const char*, char*, std::size_t);
using IoctlFn = int (*)(int, unsigned long, ...);

const NodeSpec* Configured(int dirfd, const char* path) { return PreloadState::Process().Config().Find(dirfd, path); }
const NodeSpec* Configured(const char* path) { return Configured(AT_FDCWD, path); }

// Flags whose call passes a mode argument.
bool NeedsMode(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

int OpenConfigured(const NodeSpec& node, int flags) {
  if ((flags & O_DIRECTORY) != 0) {
    errno = ENOTDIR;
    return -1;
  }
  if ((flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) {
    errno = EEXIST;
    return -1;
  }
  PreloadState& state = PreloadState::Process();
  return OpenNode(node.identity, state.Config().socketPath, flags, state.OpenSequence());
}

template <typename S>
int PutStat(const NodeIdentity& node, S* buf) {
  if (buf == nullptr) {
    errno = EFAULT;
    return -1;
  }
  struct stat st {};
  FillStat(node, st);
  std::memcpy(buf, &st, sizeof(st));
  return 0;
}

template <typename S>
int StatPath(const char* path, S* buf, StatFn real) {
  if (const NodeSpec* n = Configured(path)) return PutStat(n->identity, buf);
  return real(path, reinterpret_cast<struct stat*>(buf));
}

template <typename S>
int StatFd(int fd, S* buf) {
  if (const auto s = RecognizeFd(fd, RealFstat)) return PutStat(s->node, buf);
  return RealFstat(fd, reinterpret_cast<struct stat*>(buf));
}

template <typename S>
int StatAt(int dirfd, const char* path, S* buf, int flags) {
  static const auto real = Next<FstatatFn>("fstatat");
  if ((flags & AT_EMPTY_PATH) != 0 && path != nullptr && path[0] == '\0') {
    if (const auto s = RecognizeFd(dirfd, RealFstat)) return PutStat(s->node, buf);
  } else if (const NodeSpec* n = Configured(dirfd, path)) {
    return PutStat(n->identity, buf);
  }
  return real(dirfd, path, reinterpret_cast<struct stat*>(buf), flags);
}

int AccessConfigured(int mode) {
  if ((mode & X_OK) != 0) {
    errno = EACCES;
    return -1;
  }
  return 0;
}

char* RealpathConfigured(const NodeSpec& node, char* resolved, std::size_t room) {
  if (resolved == nullptr) return ::strdup(node.path.c_str());
  if (node.path.size() >= room) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  std::memcpy(resolved, node.path.c_str(), node.path.size() + 1);
  return resolved;
}

FILE* FopenConfigured(const NodeSpec& n, const char* mode) {
  if (mode == nullptr || std::strchr("rwa", mode[0]) == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  const bool update = std::strchr(mode, '+') != nullptr;
  int flags = update ? O_RDWR : (mode[0] == 'r' ? O_RDONLY : O_WRONLY);
  if (std::strchr(mode, 'e') != nullptr) flags |= O_CLOEXEC;
  const int fd = OpenConfigured(n, flags);
  if (fd < 0) return nullptr;
  // The C library's streams read and seek inside itself, past these entry points: a CD-ROM node's
  // stream needs functions of its own.
  FILE* f = n.identity.kind == NodeKind::Cdrom ? OpenCdromStream(fd, mode) : ::fdopen(fd, mode);
  if (f == nullptr) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
  }
  return f;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int open(const char* path, int flags, ...) {
  static const auto real = Next<OpenFn>("open");
  mode_t mode = 0;
  if (NeedsMode(flags)) {
    va_list ap;
    va_start(ap, flags);
    mode = va_arg(ap, mode_t);
    va_end(ap);
  }
  if (const NodeSpec* n = Configured(path)) return OpenConfigured(*n, flags);
  return real(path, flags, mode);
}

__attribute__((visibility("default"))) int open64(const char* path, int flags, ...) {
  static const auto real = Next<OpenFn>("open64");
  mode_t mode = 0;
  if (NeedsMode(flags)) {
    va_list ap;
    va_start(ap, flags);
    mode = va_arg(ap, mode_t);
    va_end(ap);
  }
  if (const NodeSpec* n = Configured(path)) return OpenConfigured(*n, flags);
  return real(path, flags, mode);
}

__attribute__((visibility("default"))) int openat(int dirfd, const char* path, int flags, ...) {
  static const auto real = Next<OpenatFn>("openat");
  mode_t mode = 0;
  if (NeedsMode(flags)) {
    va_list ap;
    va_start(ap, flags);
    mode = va_arg(ap, mode_t);
    va_end(ap);
  }
  if (const NodeSpec* n = Configured(dirfd, path)) return OpenConfigured(*n, flags);
  return real(dirfd, path, flags, mode);
}

__attribute__((visibility("default"))) int openat64(int dirfd, const char* path, int flags, ...) {
  static const auto real = Next<OpenatFn>("openat64");
  mode_t mode = 0;
  if (NeedsMode(flags)) {
    va_list ap;
    va_start(ap, flags);
    mode = va_arg(ap, mode_t);
    va_end(ap);
  }
  if (const NodeSpec* n = Configured(dirfd, path)) return OpenConfigured(*n, flags);
  return real(dirfd, path, flags, mode);
}

// The entry points of programs built with _FORTIFY_SOURCE.
__attribute__((visibility("default"))) int __open_2(const char* path, int flags) {
  static const auto real = Next<Open2Fn>("__open_2");
  if (const NodeSpec* n = Configured(path)) return OpenConfigured(*n, flags);
  return real(path, flags);
}

__attribute__((visibility("default"))) int __open64_2(const char* path, int flags) {
  static const auto real = Next<Open2Fn>("__open64_2");
  if (const NodeSpec* n = Configured(path)) return OpenConfigured(*n, flags);
  return real(path, flags);
}

__attribute__((visibility("default"))) int __openat_2(int dirfd, const char* path, int flags) {
  static const auto real = Next<Openat2Fn>("__openat_2");
  if (const NodeSpec* n = Configured(dirfd, path)) return OpenConfigured(*n, flags);
  return real(dirfd, path, flags);
}

__attribute__((visibility("default"))) int __openat64_2(int dirfd, const char* path, int flags) {
  static const auto real = Next<Openat2Fn>("__openat64_2");
  if (const NodeSpec* n = Configured(dirfd, path)) return OpenConfigured(*n, flags);
  return real(dirfd, path, flags);
}

__attribute__((visibility("default"))) FILE* fopen(const char* path, const char* mode) {
  static const auto real = Next<FopenFn>("fopen");
  if (const NodeSpec* n = Configured(path)) return FopenConfigured(*n, mode);
  return real(path, mode);
}

__attribute__((visibility("default"))) FILE* fopen64(const char* path, const char* mode) {
  static const auto real = Next<FopenFn>("fopen64");
  if (const NodeSpec* n = Configured(path)) return FopenConfigured(*n, mode);
  return real(path, mode);
}

__attribute__((visibility("default"))) int stat(const char* path, struct stat* buf) noexcept {
  static const auto real = Next<StatFn>("stat");
  return StatPath(path, buf, real);
}

__attribute__((visibility("default"))) int lstat(const char* path, struct stat* buf) noexcept {
  static const auto real = Next<StatFn>("lstat");
  return StatPath(path, buf, real);
}

__attribute__((visibility("default"))) int fstat(int fd, struct stat* buf) noexcept { return StatFd(fd, buf); }

__attribute__((visibility("default"))) int fstatat(int dirfd, const char* path, struct stat* buf, int flags) noexcept {
  return StatAt(dirfd, path, buf, flags);
}

__attribute__((visibility("default"))) int stat64(const char* path, struct stat64* buf) noexcept {
  static const auto real = Next<StatFn>("stat64");
  return StatPath(path, buf, real);
}

__attribute__((visibility("default"))) int lstat64(const char* path, struct stat64* buf) noexcept {
  static const auto real = Next<StatFn>("lstat64");
  return StatPath(path, buf, real);
}

__attribute__((visibility("default"))) int fstat64(int fd, struct stat64* buf) noexcept { return StatFd(fd, buf); }

__attribute__((visibility("default"))) int fstatat64(int dirfd, const char* path, struct stat64* buf,
                                                     int flags) noexcept {
  return StatAt(dirfd, path, buf, flags);
}

// The versioned entry points that programs built against older C libraries still call; the
// version argument names the one stat layout this platform has.
__attribute__((visibility("default"))) int __xstat(int, const char* path, struct stat* buf) noexcept {
  return stat(path, buf);
}
__attribute__((visibility("default"))) int __lxstat(int, const char* path, struct stat* buf) noexcept {
  return lstat(path, buf);
}
__attribute__((visibility("default"))) int __fxstat(int, int fd, struct stat* buf) noexcept { return StatFd(fd, buf); }
__attribute__((visibility("default"))) int __fxstatat(int, int dirfd, const char* path, struct stat* buf,
                                                      int flags) noexcept {
  return StatAt(dirfd, path, buf, flags);
}
__attribute__((visibility("default"))) int __xstat64(int, const char* path, struct stat64* buf) noexcept {
  return stat64(path, buf);
}
__attribute__((visibility("default"))) int __lxstat64(int, const char* path, struct stat64* buf) noexcept {
  return lstat64(path, buf);
}
__attribute__((visibility("default"))) int __fxstat64(int, int fd, struct stat64* buf) noexcept {
  return StatFd(fd, buf);
}
__attribute__((visibility("default"))) int __fxstatat64(int, int dirfd, const char* path, struct stat64* buf,
                                                        int flags) noexcept {
  return StatAt(dirfd, path, buf, flags);
}

__attribute__((visibility("default"))) int statx(int dirfd, const char* path, int flags, unsigned mask,
                                                 struct statx* buf) noexcept {
  static const auto real = Next<StatxFn>("statx");
  std::optional<NodeIdentity> node;
  if ((flags & AT_EMPTY_PATH) != 0 && path[0] == '\0') {
    if (const auto s = RecognizeFd(dirfd, RealFstat)) node = s->node;
  } else if (const NodeSpec* n = Configured(dirfd, path)) {
    node = n->identity;
  }
  if (!node) return real(dirfd, path, flags, mask, buf);
  FillStatx(*node, *buf);
  return 0;
}

__attribute__((visibility("default"))) int access(const char* path, int mode) noexcept {
  static const auto real = Next<AccessFn>("access");
  if (Configured(path) != nullptr) return AccessConfigured(mode);
  return real(path, mode);
}

__attribute__((visibility("default"))) int faccessat(int dirfd, const char* path, int mode, int flags) noexcept {
  static const auto real = Next<FaccessatFn>("faccessat");
  if (Configured(dirfd, path) != nullptr) return AccessConfigured(mode);
  return real(dirfd, path, mode, flags);
}

__attribute__((visibility("default"))) char* realpath(const char* path, char* resolved) noexcept {
  static const auto real = Next<RealpathFn>("realpath");
  if (const NodeSpec* n = Configured(path)) return RealpathConfigured(*n, resolved, PATH_MAX);
  return real(path, resolved);
}

__attribute__((visibility("default"))) char* __realpath_chk(const char* path, char* resolved,
                                                            std::size_t resolvedLength) noexcept {
  static const auto real = Next<RealpathChkFn>("__realpath_chk");
  if (const NodeSpec* n = Configured(path)) return RealpathConfigured(*n, resolved, resolvedLength);
  return real(path, resolved, resolvedLength);
}

// Device nodes carry no extended attributes (ls -l asks for ACLs and security labels).
__attribute__((visibility("default"))) ssize_t getxattr(const char* path, const char* name, void* value,
                                                        std::size_t size) noexcept {
  static const auto real = Next<ssize_t (*)(const char*, const char*, void*, std::size_t)>("getxattr");
  if (Configured(path) != nullptr) {
    errno = ENODATA;
    return -1;
  }
  return real(path, name, value, size);
}

__attribute__((visibility("default"))) ssize_t lgetxattr(const char* path, const char* name, void* value,
                                                         std::size_t size) noexcept {
  static const auto real = Next<ssize_t (*)(const char*, const char*, void*, std::size_t)>("lgetxattr");
  if (Configured(path) != nullptr) {
    errno = ENODATA;
    return -1;
  }
  return real(path, name, value, size);
}

__attribute__((visibility("default"))) ssize_t listxattr(const char* path, char* list, std::size_t size) noexcept {
  static const auto real = Next<ssize_t (*)(const char*, char*, std::size_t)>("listxattr");
  if (Configured(path) != nullptr) return 0;
  return real(path, list, size);
}

__attribute__((visibility("default"))) ssize_t llistxattr(const char* path, char* list, std::size_t size) noexcept {
  static const auto real = Next<ssize_t (*)(const char*, char*, std::size_t)>("llistxattr");
  if (Configured(path) != nullptr) return 0;
  return real(path, list, size);
}

__attribute__((visibility("default"))) int ioctl(int fd, unsigned long request, ...) noexcept {
  static const auto real = Next<IoctlFn>("ioctl");
  va_list ap;
  va_start(ap, request);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  if (const auto node = NodeOf(fd)) {
    const IoctlOutcome o =
        HandleNodeIoctl(node->socket.node, *node->settings, fd, static_cast<std::uint32_t>(request), arg);
    if (o.result < 0) errno = o.error;
    return o.result;
  }
  return real(fd, request, arg);
}

}  // extern "C"
