#pragma once
// A fresh configuration directory for one test: XDG_CONFIG_HOME points at it while the object
// lives; the directory goes away with it.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "support/TempDir.h"

namespace ferrolite::test {

class TempConfigDir {
 public:
  TempConfigDir() {
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) saved_ = old;
    ::setenv("XDG_CONFIG_HOME", root_.Path().c_str(), 1);
  }
  ~TempConfigDir() {
    if (saved_) {
      ::setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
  }
  TempConfigDir(const TempConfigDir&) = delete;
  TempConfigDir& operator=(const TempConfigDir&) = delete;

  const std::filesystem::path& Root() const { return root_.Path(); }
  std::filesystem::path SettingsDir() const { return root_ / "ferrolite"; }
  // The file of a root, e.g. File("HKEY_LOCAL_MACHINE").
  std::filesystem::path File(const std::string& rootName) const { return SettingsDir() / (rootName + ".reg"); }

  static std::string Read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  void Write(const std::string& rootName, const std::string& text) const {
    std::filesystem::create_directories(SettingsDir());
    std::ofstream(File(rootName), std::ios::binary) << text;
  }

 private:
  TempDir root_{"ferrolite-config"};  // removed after the variable is restored
  std::optional<std::string> saved_;
};

}  // namespace ferrolite::test
