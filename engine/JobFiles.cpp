#include "engine/JobFiles.h"

#include <system_error>

#include "codec/ECC.h"

namespace ferrolite {
namespace {

bool IsQst(const std::filesystem::path& p) {
  const std::string ext = p.extension().string();
  return ext.size() == 4 && ext[0] == '.' && (ext[1] | 0x20) == 'q' && (ext[2] | 0x20) == 's' && (ext[3] | 0x20) == 't';
}

}  // namespace

TJobFiles NameJobFiles(const std::filesystem::path& name, const std::filesystem::path& base) {
  std::filesystem::path toc = name.is_absolute() || base.empty() ? std::filesystem::absolute(name) : base / name;
  toc = std::filesystem::absolute(toc).lexically_normal();
  if (!toc.has_filename() || toc.filename() == "." || toc.filename() == "..")
    throw TJobError(name.string() + " names a folder, not a file");
  if (!IsQst(toc)) toc.replace_extension(".QST");
  std::error_code ec;
  if (std::filesystem::is_directory(toc, ec)) throw TJobError(toc.string() + " is a folder");
  return TJobFiles::Beside(toc);
}

void CreateJobFolder(const TJobFiles& files) {
  const std::filesystem::path folder = files.toc.parent_path();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec || !std::filesystem::is_directory(folder, ec))
    throw TJobError("The files can't be written in " + folder.string() + ": " + ec.message());
}

std::int64_t ImageSectors(const std::filesystem::path& image) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(image, ec);
  if (ec) return 0;
  return static_cast<std::int64_t>(size / kSectorSize);
}

}  // namespace ferrolite
