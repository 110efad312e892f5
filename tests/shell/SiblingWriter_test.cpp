#include "shell/SiblingWriter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/TempDir.h"

namespace ferrolite {
namespace {

std::string Read(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void Write(const std::filesystem::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

struct ListCase {
  const char* name;
  std::string before;  // "-" : no list file
  std::string after;
};

TEST(SiblingWriterTest, TheTocFileBecomesTheLastLineOnce) {
  const ListCase cases[] = {
      {"no list yet", "-", "/j/DISC.QST\n"},
      {"appended", "/a/ONE.QST\n", "/a/ONE.QST\n/j/DISC.QST\n"},
      {"earlier entries of it go, in any case", "/J/disc.qst\n/a/ONE.QST\n/j/DISC.QST\n", "/a/ONE.QST\n/j/DISC.QST\n"},
      {"CR LF lists keep CR LF", "/a/ONE.QST\r\n/j/DISC.QST\r\n", "/a/ONE.QST\r\n/j/DISC.QST\r\n"},
      {"a last line without its end", "/a/ONE.QST", "/a/ONE.QST\n/j/DISC.QST\n"},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const auto exe = dir.Path() / "quillstone";
    Write(exe, "program");
    if (c.before != "-") Write(dir.Path() / kWriterListName, c.before);
    EXPECT_TRUE(RegisterWithWriter(exe, "/j/DISC.QST"));
    EXPECT_EQ(Read(dir.Path() / kWriterListName), c.after);
  }
}

TEST(SiblingWriterTest, NothingHappensWithoutTheProgramOrWithAListThatIsNotOurs) {
  test::TempDir dir;
  EXPECT_FALSE(RegisterWithWriter("", "/j/DISC.QST"));
  EXPECT_FALSE(RegisterWithWriter(dir.Path() / "missing", "/j/DISC.QST"));
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / kWriterListName));

  const auto exe = dir.Path() / "quillstone";
  Write(exe, "program");
  std::filesystem::create_directory(dir.Path() / kWriterListName);  // not a file: left alone
  EXPECT_FALSE(RegisterWithWriter(exe, "/j/DISC.QST"));
  EXPECT_TRUE(std::filesystem::is_directory(dir.Path() / kWriterListName));
}

}  // namespace
}  // namespace ferrolite
