#pragma once
// What the window tests of whole runs share: a virtual drive behind a sidecar file (the one the
// command line is given too), answering a message box, and the job's files compared with those of
// a dump of the command line.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QString>
#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "MainWindowFixture.h"
#include "disc/U_TocObj.h"

namespace ferrolite::test {

inline std::string FileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
}

// One virtual drive with the disc of `source` ("demo" or a CUE sheet) behind `sidecar`.
inline std::function<BackendList(const platform::Platform&)> VirtualDrive(
    std::string source, std::optional<std::filesystem::path> sidecar) {
  return [source = std::move(source), sidecar = std::move(sidecar)](const platform::Platform& platform) {
    BackendList backends;
    std::vector<emu::VirtualDriveConfig> drives;
    drives.push_back(emu::LoadVirtualDrive(source, sidecar));
    backends.push_back(emu::MakeVirtualHostAdapter(platform, std::move(drives)));
    return backends;
  };
}

// Answers the next message box with `button` and keeps its text; `then` runs before the answer.
inline void AnswerBox(QMessageBox::StandardButton button, QString* text = nullptr, std::function<void()> then = {}) {
  OnModal([button, text, then = std::move(then)](QWidget& modal) {
    auto* box = qobject_cast<QMessageBox*>(&modal);
    QAbstractButton* answer = box != nullptr ? box->button(button) : nullptr;
    if (answer == nullptr) {
      ADD_FAILURE() << "not the box expected: " << modal.metaObject()->className()
                    << (box != nullptr ? " " + box->text().toStdString() : std::string());
      modal.close();
      return;
    }
    if (text != nullptr) *text = box->text();
    if (then) then();
    answer->click();
  });
}

// The TOC file keeps its creation time as a little-endian double right after the magic and the
// version; `bytes` gets `days` there. False when the file does not hold its own time there.
inline bool PutCreationTime(std::string& bytes, double days, double own) {
  const std::size_t at = kTocFileMagic.size() + sizeof(std::int32_t);
  const auto encode = [](double value) {
    std::string out(sizeof(double), '\0');
    const auto bits = std::bit_cast<std::uint64_t>(value);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
    return out;
  };
  if (bytes.size() < at + sizeof(double) || bytes.compare(at, sizeof(double), encode(own)) != 0) return false;
  bytes.replace(at, sizeof(double), encode(days));
  return true;
}

// The files `names` of our job (in `ours`) equal those of the command line's (in `theirs`) once
// the folder names are swapped: the CUE sheet and the TOC file name the image by its full path.
// The TOC file may differ in its creation time alone; its length-prefixed paths need folders of
// the same length.
inline void ExpectSameJobFiles(const std::filesystem::path& ours, const std::filesystem::path& theirs,
                               const std::vector<std::string>& names) {
  const std::string ourFolder = (ours / "").string();
  const std::string theirFolder = (theirs / "").string();
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(std::filesystem::exists(ours / name));
    ASSERT_TRUE(std::filesystem::exists(theirs / name));
    std::string mine = FileBytes(ours / name);
    const std::string expected = FileBytes(theirs / name);
    ReplaceAll(mine, ourFolder, theirFolder);
    if (std::filesystem::path(name).extension() == ".QST") {
      ASSERT_EQ(ourFolder.size(), theirFolder.size()) << "the TOC files' paths are length-prefixed";
      TRawToc mineToc;
      TRawToc theirToc;
      ASSERT_TRUE(mineToc.LoadTocFile((ours / name).string()));
      ASSERT_TRUE(theirToc.LoadTocFile((theirs / name).string()));
      ASSERT_TRUE(PutCreationTime(mine, theirToc.CreationTime, mineToc.CreationTime));
    }
    EXPECT_EQ(mine.size(), expected.size());
    EXPECT_TRUE(mine == expected)
        << "first difference at byte "
        << std::distance(mine.begin(), std::mismatch(mine.begin(), mine.end(), expected.begin(), expected.end()).first);
  }
}

}  // namespace ferrolite::test
