#pragma once
// Paths as the nodes are looked up: lexically normalised absolute paths, and relative paths made
// absolute against a directory descriptor or the working directory.
#include <optional>
#include <string>
#include <string_view>

namespace ferrolite::preload {

// "." and empty parts dropped, ".." takes the part before it away (never above "/"). Symbolic
// links are not followed. `absolute` starts with '/'.
std::string NormalizePath(std::string_view absolute);

// The last part of a path ("sr7" of "/dev/sr7"), empty when the path ends with '/'.
std::string_view LastPart(std::string_view path);

// The normalised absolute path `path` names from `dirfd` (AT_FDCWD: the working directory); none
// when the directory's path cannot be told.
std::optional<std::string> AbsolutePathAt(int dirfd, std::string_view path);

}  // namespace ferrolite::preload
