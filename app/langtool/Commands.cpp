#include "app/langtool/Commands.h"

#include <fstream>
#include <iterator>
#include <ostream>

#include "app/langtool/LangFileIo.h"
#include "app/langtool/LangText.h"
#include "app/langtool/MainTree.h"
#include "util/Various_utils.h"

namespace ferrolite::langtool {

namespace {

constexpr std::uint16_t kEnglishUs = 0x0409;
constexpr std::uint8_t kAnsiCharset = 0;
constexpr std::streamsize kMaxTextSize = 16 * 1024 * 1024;  // far above any real translation

std::string ReadTextFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw LangToolIoError(path.string() + ": cannot be opened");
  std::string text;
  std::array<char, 65536> chunk{};
  while (in.read(chunk.data(), chunk.size()) || in.gcount() > 0) {
    text.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
    if (static_cast<std::streamsize>(text.size()) > kMaxTextSize) throw LangToolError(path.string() + ": too large");
  }
  if (in.bad()) throw LangToolIoError(path.string() + ": cannot be read");
  return text;
}

}  // namespace

int ExportBase(const std::filesystem::path& out) {
  MainTree tree;
  TLanguageRecord& base = tree.Langues->BaseRecord;
  base.LangId = kEnglishUs;
  base.LanguageName = QStringLiteral("English");
  base.AltName = QStringLiteral("English");
  tree.Langues->SetBaseVersion(static_cast<std::uint32_t>(TextToVersion(FERROLITE_VERSION)));
  tree.Langues->SetBaseFontName(QStringLiteral("DejaVu Sans"));
  tree.Langues->SetBaseCharset(kAnsiCharset);
  if (!base.SaveToFile(out)) throw LangToolIoError(out.string() + ": cannot be written");
  return kExitOk;
}

int ToTextCommand(const std::filesystem::path& in, const std::filesystem::path& base, std::ostream& out) {
  const LangFileText file = ReadLangFile(in);
  if (base.empty()) {
    out << ToText(file, nullptr);
  } else {
    const LangFileText english = ReadLangFile(base);
    out << ToText(file, &english);
  }
  out.flush();
  return out ? kExitOk : kExitFailed;
}

int BuildCommand(const std::filesystem::path& in, const std::filesystem::path& out) {
  const LangFileText file = ParseText(ReadTextFile(in));
  WriteLangFile(file, out);
  return kExitOk;
}

}  // namespace ferrolite::langtool
