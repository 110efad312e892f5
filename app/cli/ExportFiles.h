#pragma once
// The data files of an exported set, made from a dump's files without ever writing to them: the
// whole image or sub-channel as a reflink (a copy that shares blocks until either is changed), a
// hard link, or a copy, whichever the file system allows first; a track's stretch of the image as a
// file of its own. A file already at the target is replaced by unlinking it, so that nothing is
// written through a link that shares the master's inode.
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace ferrolite::cli {

enum class Placement : std::uint8_t { Reflink, HardLink, Copy };

std::string_view PlacementText(Placement p);

// `target` the same content as `source`. Throws CliError (bad input) when the source cannot be
// read and std::system_error when the target cannot be made; a partial target is removed.
Placement PlaceWholeFile(const std::filesystem::path& source, const std::filesystem::path& target);

// `target` holding bytes [offset, offset + length) of `source`, which must hold them all.
void WriteFileSlice(const std::filesystem::path& source, std::uint64_t offset, std::uint64_t length,
                    const std::filesystem::path& target);

}  // namespace ferrolite::cli
