#include "engine/JobFiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "support/TempDir.h"

namespace ferrolite {
namespace {

TEST(NameJobFiles, NamesTheJobAsEveryFrontEndDoes) {
  test::TempDir dir("ferrolite-jobnames");
  const std::filesystem::path base = dir.Path() / "jobs";
  std::filesystem::create_directories(dir.Path() / "afolder.QST");
  struct Case {
    const char* title;
    std::filesystem::path name;
    std::optional<std::filesystem::path> toc;  // none: refused
  };
  const Case cases[] = {
      {"a relative name lies in the base folder", "disc.QST", base / "disc.QST"},
      {"a relative path too, normalised", "sub/../other/disc.qst", base / "other/disc.qst"},
      {"an absolute name ignores the base", dir.Path() / "abs.QST", dir.Path() / "abs.QST"},
      {"another extension becomes .QST", "image.iso", base / "image.QST"},
      {"no extension gets .QST", "plain", base / "plain.QST"},
      {"a folder is refused", "jobs/", std::nullopt},
      {"an existing folder named like a job is refused", dir.Path() / "afolder.QST", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    if (c.toc) {
      const TJobFiles files = NameJobFiles(c.name, base);
      EXPECT_EQ(files.toc, *c.toc);
      EXPECT_EQ(files.image, std::filesystem::path(*c.toc).replace_extension(".QSI"));
      EXPECT_EQ(files.subchannel, std::filesystem::path(*c.toc).replace_extension(".QSS"));
    } else {
      EXPECT_THROW(NameJobFiles(c.name, base), TJobError);
    }
  }
}

TEST(NameJobFiles, CreatingTheFolderReportsWhyItFails) {
  test::TempDir dir("ferrolite-jobnames");
  const TJobFiles nested = NameJobFiles(dir.Path() / "a" / "b" / "job.QST");
  CreateJobFolder(nested);
  EXPECT_TRUE(std::filesystem::is_directory(dir.Path() / "a" / "b"));
  std::ofstream(dir.Path() / "file") << "x";
  const TJobFiles blocked = NameJobFiles(dir.Path() / "file" / "job.QST");
  EXPECT_THROW(CreateJobFolder(blocked), TJobError);
}

TEST(ImageSectors, CountsWholeSectors) {
  test::TempDir dir("ferrolite-jobnames");
  const std::filesystem::path image = dir.Path() / "x.QSI";
  EXPECT_EQ(ImageSectors(image), 0);
  std::ofstream(image).close();
  std::filesystem::resize_file(image, 2352 * 3 + 100);
  EXPECT_EQ(ImageSectors(image), 3);
}

}  // namespace
}  // namespace ferrolite
