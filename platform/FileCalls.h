#pragma once
// Small reads of the file system that the device seams share (sysfs attributes, links, folders).
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace ferrolite::platform {

// At most `maxBytes` of a file; nothing when it cannot be opened or read.
std::optional<std::string> ReadSmallTextFile(const std::string& path, std::size_t maxBytes);
// The entries of a folder without "." and ".."; nothing when it cannot be opened.
std::optional<std::vector<std::string>> ListDirectoryNames(const std::string& path);
// The target of a symbolic link (up to 64 KiB); nothing when it is not a link or cannot be read.
std::optional<std::string> ReadLinkTarget(const std::string& path);

}  // namespace ferrolite::platform
