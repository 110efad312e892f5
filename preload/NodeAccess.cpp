#include "preload/NodeAccess.h"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>

#include "util/UniqueFd.h"

namespace ferrolite::preload {

std::optional<NodeHandle> AcquireNode(PreloadState& state, int fd, FstatFunction realFstat) {
  struct stat st {};
  auto socket = RecognizeFd(fd, realFstat, &st);
  if (!socket) return std::nullopt;
  const pid_t self = ::getpid();
  if (socket->owner == self) return NodeHandle{*socket, state.SettingsOf(st.st_dev, st.st_ino)};

  // Two threads may find the inherited descriptor at once: the second sees the first's socket.
  std::lock_guard lock(state.ReplaceMutex());
  socket = RecognizeFd(fd, realFstat, &st);
  if (!socket) return std::nullopt;
  const auto inherited = state.SettingsOf(st.st_dev, st.st_ino);
  if (socket->owner == self) return NodeHandle{*socket, inherited};

  const int descriptorFlags = ::fcntl(fd, F_GETFD);
  const bool closeOnExec = descriptorFlags >= 0 && (descriptorFlags & FD_CLOEXEC) != 0;
  const int openFlags = (socket->writable ? O_RDWR : O_RDONLY) | (closeOnExec ? O_CLOEXEC : 0);
  UniqueFd fresh(OpenNode(socket->node, state.Config().socketPath, openFlags, state.OpenSequence()));
  struct stat freshStat {};
  if (!fresh.Valid() || realFstat(fresh.Get(), &freshStat) != 0) return NodeHandle{*socket, inherited};
  const auto settings = state.CarryOver(freshStat.st_dev, freshStat.st_ino, *inherited);
  if (::dup3(fresh.Get(), fd, closeOnExec ? O_CLOEXEC : 0) < 0) return NodeHandle{*socket, inherited};
  return NodeHandle{NodeSocket{socket->node, self, socket->writable}, settings};
}

}  // namespace ferrolite::preload
