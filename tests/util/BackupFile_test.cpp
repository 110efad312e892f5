#include "util/BackupFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/TempDir.h"

namespace ferrolite {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(BackupFile, KeepsTheCurrentContentBesideTheFile) {
  test::TempDir dir;
  const fs::path file = dir.Path() / "FL0000040C.SPK";
  EXPECT_EQ(BackupName(file), dir.Path() / "FL0000040C.BAK");

  // Nothing to keep.
  EXPECT_FALSE(BackupFile(file));
  EXPECT_FALSE(fs::exists(BackupName(file)));

  std::ofstream(file) << "second";
  std::ofstream(BackupName(file)) << "first";
  // An earlier backup that is read-only is replaced all the same.
  fs::permissions(BackupName(file), fs::perms::owner_read);
  EXPECT_FALSE(BackupFile(file));
  EXPECT_EQ(Read(BackupName(file)), "second");
  EXPECT_EQ(Read(file), "second");

  // The backup is the old content: replacing the file by a rename leaves it.
  std::ofstream(dir.Path() / "new") << "third";
  fs::rename(dir.Path() / "new", file);
  EXPECT_EQ(Read(BackupName(file)), "second");
  EXPECT_EQ(Read(file), "third");
}

}  // namespace
}  // namespace ferrolite
