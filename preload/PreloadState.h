#pragma once
// The preload library's whole process-wide state, in one place: the configuration read from the
// environment at first use, the sequence that names new node sockets, and the settings of each
// open node keyed by its socket's device and inode (so every descriptor sharing the socket, dup'ed
// or inherited, finds the same settings).
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <utility>

#include "preload/PreloadConfig.h"
#include "preload/SgIoctl.h"

namespace ferrolite::preload {

class PreloadState {
 public:
  // The settings of this many recently used nodes are kept; older ones go back to the defaults.
  static constexpr std::size_t kMaxRemembered = 256;

  explicit PreloadState(PreloadConfig config) : config_(std::move(config)) {}

  const PreloadConfig& Config() const { return config_; }
  std::atomic<std::uint32_t>& OpenSequence() { return openSequence_; }
  std::shared_ptr<NodeSettings> SettingsOf(dev_t device, ino_t inode);
  // New settings under the key of a socket that takes another one's place, carried over from it.
  std::shared_ptr<NodeSettings> CarryOver(dev_t device, ino_t inode, const NodeSettings& from);
  // Held while a descriptor inherited from another process is replaced (NodeAccess).
  std::mutex& ReplaceMutex() { return replace_; }

  // The process's instance, made from the environment at first use.
  static PreloadState& Process();

 private:
  struct Entry {
    dev_t device;
    ino_t inode;
    std::shared_ptr<NodeSettings> settings;
  };

  std::shared_ptr<NodeSettings> Insert(dev_t device, ino_t inode, std::shared_ptr<NodeSettings> settings);

  const PreloadConfig config_;
  std::atomic<std::uint32_t> openSequence_{0};
  std::mutex replace_;
  std::mutex mutex_;
  std::list<Entry> settings_;  // most recently used first
};

}  // namespace ferrolite::preload
