#include "platform/SettingsStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>

#include "util/DurableFile.h"
#include "util/RegularFile.h"

namespace ferrolite::platform {
namespace {

constexpr std::string_view kFolder = "ferrolite";

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  // Closes now and reports whether the close succeeded (a late write error shows up here).
  bool Close() {
    const int fd = std::exchange(fd_, -1);
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_;
};

int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The whole file; an empty text when it does not exist; nothing when it exists but cannot be read
// (or is too large to be ours, or is not a regular file at all), so that it is never overwritten.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path) {
  RegularFileText file = ReadRegularFile(path, SettingsStore::kMaxFileSize);
  switch (file.problem.kind) {
    case FileProblem::Kind::None:
      return std::move(file.text);
    case FileProblem::Kind::Missing:
      return std::string();
    case FileProblem::Kind::NotRegular:
    case FileProblem::Kind::TooLarge:
    case FileProblem::Kind::Failed:
      break;
  }
  return std::nullopt;
}

bool CreateFolder(const std::filesystem::path& directory) {
  std::error_code error;
  std::filesystem::create_directories(directory.parent_path(), error);
  // Settings are private: our own folder is created for the user alone.
  if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return std::filesystem::is_directory(directory, error);
}

}  // namespace

std::string_view RegistryRootName(RegistryRoot root) {
  switch (root) {
    case RegistryRoot::ClassesRoot:
      return "HKEY_CLASSES_ROOT";
    case RegistryRoot::CurrentConfig:
      return "HKEY_CURRENT_CONFIG";
    case RegistryRoot::CurrentUser:
      return "HKEY_CURRENT_USER";
    case RegistryRoot::LocalMachine:
      return "HKEY_LOCAL_MACHINE";
    case RegistryRoot::Users:
      return "HKEY_USERS";
    case RegistryRoot::PerformanceData:
    case RegistryRoot::DynData:
      break;
  }
  return {};
}

SettingsStore::SettingsStore(std::filesystem::path directory) : directory_(std::move(directory)) {}

SettingsStore SettingsStore::FromEnvironment() {
  // Relative values are to be ignored, as the base directory convention says.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') return SettingsStore(std::filesystem::path(config) / kFolder);
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return SettingsStore(std::filesystem::path(home) / ".config" / kFolder);
  return SettingsStore();
}

bool SettingsStore::EnsureDirectory() const { return !directory_.empty() && CreateFolder(directory_); }

bool SettingsStore::Supported(RegistryRoot root) const { return !RegistryRootName(root).empty(); }

std::filesystem::path SettingsStore::FileOf(RegistryRoot root) const {
  if (directory_.empty() || !Supported(root)) return {};
  return directory_ / (std::string(RegistryRootName(root)) + ".reg");
}

std::optional<RegFile> SettingsStore::Read(RegistryRoot root) const {
  const std::filesystem::path file = FileOf(root);
  if (file.empty()) return std::nullopt;
  const auto text = ReadWholeFile(file);
  if (!text) return std::nullopt;
  return RegFile::Parse(RegistryRootName(root), *text);
}

template <class Change>
bool SettingsStore::Update(RegistryRoot root, Change&& change) const {
  const std::filesystem::path file = FileOf(root);
  if (file.empty() || !EnsureDirectory()) return false;
  // Held from the re-read to the rename, so that a change of another process is never lost.
  const std::filesystem::path lockName = directory_ / ("." + file.filename().string() + ".lock");
  Fd lock(OpenRetrying(lockName.c_str(), O_RDWR | O_CREAT, 0600));
  if (!lock.Valid()) return false;
  int locked;
  do {
    locked = ::flock(lock.Get(), LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) return false;

  std::optional<RegFile> current = Read(root);
  if (!current) return false;
  if (!std::forward<Change>(change)(*current)) return true;  // nothing to write
  return ReplaceFileDurably(file, current->Format());
}

SettingsStore::OpenResult SettingsStore::OpenKey(RegistryRoot root, std::string_view path, bool create) const {
  if (!RegFile::ValidKeyPath(path)) return {};
  const std::optional<RegFile> current = Read(root);
  if (!current) return {};
  if (current->KeyExists(path)) return {true, false};
  if (!create) return {};
  bool created = false;
  const bool done = Update(root, [&](RegFile& f) {
    created = f.CreateKey(path);
    return created;
  });
  if (!done) return {};
  return {true, created};
}

bool SettingsStore::KeyExists(RegistryRoot root, std::string_view path) const {
  if (!RegFile::ValidKeyPath(path)) return false;
  const std::optional<RegFile> current = Read(root);
  return current && current->KeyExists(path);
}

std::optional<RegValue> SettingsStore::GetValue(RegistryRoot root, std::string_view path, std::string_view name) const {
  const std::optional<RegFile> current = Read(root);
  if (!current) return std::nullopt;
  const RegValue* value = current->FindValue(path, name);
  if (value == nullptr) return std::nullopt;
  return *value;
}

bool SettingsStore::SetValue(RegistryRoot root, std::string_view path, RegValue value) const {
  if (!RegFile::ValidKeyPath(path) || !RegFile::ValidValueName(value.name)) return false;
  return Update(root, [&](RegFile& f) {
    f.SetValue(path, std::move(value));
    return true;
  });
}

std::vector<std::string> SettingsStore::SubKeyNames(RegistryRoot root, std::string_view path) const {
  const std::optional<RegFile> current = Read(root);
  return current ? current->SubKeyNames(path) : std::vector<std::string>{};
}

std::vector<std::string> SettingsStore::ValueNames(RegistryRoot root, std::string_view path) const {
  const std::optional<RegFile> current = Read(root);
  return current ? current->ValueNames(path) : std::vector<std::string>{};
}

bool SettingsStore::DeleteKey(RegistryRoot root, std::string_view path) const {
  return DeleteKeyExcept(root, path, [](std::string_view) { return false; });
}

bool SettingsStore::DeleteKeyExcept(RegistryRoot root, std::string_view path,
                                    const std::function<bool(std::string_view name)>& keep) const {
  if (path.empty() || !RegFile::ValidKeyPath(path)) return false;
  const std::optional<RegFile> current = Read(root);
  if (!current) return false;
  if (!current->KeyExists(path)) return true;
  return Update(root, [&](RegFile& f) {
    if (!f.KeyExists(path)) return false;
    std::vector<RegValue> kept;
    for (const std::string& name : f.ValueNames(path))
      if (keep(name)) kept.push_back(*f.FindValue(path, name));
    f.DeleteKey(path);
    for (RegValue& value : kept) f.SetValue(path, std::move(value));
    return true;
  });
}

}  // namespace ferrolite::platform
