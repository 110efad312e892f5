#pragma once
// A fresh, empty directory for one test under the system's temporary folder; it goes away, with
// everything in it, when the object does.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace ferrolite::test {

class TempDir {
 public:
  // The directory is named prefix-XXXXXX, so that one left behind by a killed run tells which
  // tests made it. mkdtemp keeps parallel runs (and the sanitizer builds) apart.
  explicit TempDir(std::string_view prefix = "ferrolite-test") {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) {
      ADD_FAILURE() << "no temporary folder (" << ec.message() << "), using /tmp";
      base = "/tmp";
    }
    std::string pattern = (base / prefix).string() + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "mkdtemp " << pattern << ": " << std::strerror(errno);
    } else {
      made_ = true;
    }
    // Even after a failure the path names a directory, the absent pattern, so that files meant
    // for it fail to open instead of landing in the working directory.
    path_ = pattern;
  }
  ~TempDir() {
    if (!made_) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / std::filesystem::path(name); }

 private:
  std::filesystem::path path_;
  bool made_ = false;
};

}  // namespace ferrolite::test
