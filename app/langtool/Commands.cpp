#include "app/langtool/Commands.h"

#include <QTemporaryDir>
#include <iterator>
#include <ostream>
#include <utility>

#include "app/forms/WizardForms.h"
#include "app/langtool/LangFileIo.h"
#include "app/langtool/LangText.h"
#include "lang/Lang_Obj.h"
#include "util/RegularFile.h"
#include "util/Various_utils.h"

namespace ferrolite::langtool {

namespace {

constexpr std::uint16_t kEnglishUs = 0x0409;
constexpr std::uint8_t kAnsiCharset = 0;
constexpr std::uint64_t kMaxTextSize = 16 * 1024 * 1024;  // far above any real translation

std::string ReadTextFile(const std::filesystem::path& path) {
  RegularFileText file = ReadRegularFile(path, kMaxTextSize);
  switch (file.problem.kind) {
    case FileProblem::Kind::None:
      return std::move(file.text);
    case FileProblem::Kind::TooLarge:
      throw LangToolError(file.problem.Message(path));
    case FileProblem::Kind::Missing:
    case FileProblem::Kind::NotRegular:
    case FileProblem::Kind::Failed:
      break;
  }
  throw LangToolIoError(file.problem.Message(path));
}

void SaveWindowTexts(const std::filesystem::path& out) {
  // The windows' engine probes its drive and the window reads its settings: neither may touch the
  // user's.
  const forms::ScratchUserFolders scratch;
  forms::WizardForms windows;
  TLangList& languages = windows.Main().Langues();
  TLanguageRecord& base = languages.BaseRecord;
  base.LangId = kEnglishUs;
  base.LanguageName = QStringLiteral("English");
  base.AltName = QStringLiteral("English");
  languages.SetBaseVersion(static_cast<std::uint32_t>(TextToVersion(FERROLITE_VERSION)));
  languages.SetBaseFontName(QStringLiteral("DejaVu Sans"));
  languages.SetBaseCharset(kAnsiCharset);
  if (!base.SaveToFile(out)) throw LangToolIoError(out.string() + ": cannot be written");
}

}  // namespace

int ExportBase(const std::filesystem::path& out) {
  SaveWindowTexts(out);
  return kExitOk;
}

int EnglishCommand(const std::filesystem::path& out) {
  const QTemporaryDir dir;
  if (!dir.isValid()) throw LangToolIoError("no temporary folder: " + dir.errorString().toStdString());
  const std::filesystem::path base = std::filesystem::path(dir.path().toStdString()) / "base.SPK";
  SaveWindowTexts(base);
  // Read back and written as a pack: the writer tags every non-empty value translated.
  LangFileText pack = ReadLangFile(base);
  pack.Subtitle = "Original texts of the Ferrolite team";  // shown after the name in the language list
  WriteLangFile(pack, out);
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

int SiteCommand(const std::filesystem::path& outDir, const std::vector<std::filesystem::path>& packs) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(outDir, ec);
  if (ec) throw LangToolIoError(outDir.string() + ": " + ec.message());
  TLLUpd list;
  for (const fs::path& pack : packs) {
    TLanguageRecord header;  // no windows: the file is read through and nothing applied
    try {
      if (!header.LoadFromFile(pack)) throw LangToolError(pack.string() + ": not a language file");
    } catch (const ELanguageFormatError& e) {
      throw LangToolError(pack.string() + ": " + e.what());
    }
    if (list.IndexOfInstalled(header.LangId) >= 0)
      throw LangToolError(pack.string() + ": a second pack of the same language");
    const QString name = QStringLiteral("FL0000%1.SPK").arg(header.LangId, 4, 16, QLatin1Char('0')).toUpper();
    fs::copy_file(pack, outDir / name.toStdString(), fs::copy_options::overwrite_existing, ec);
    if (ec) throw LangToolIoError(pack.string() + ": " + ec.message());
    list.SetInstalled(header.LanguageName, header.LangId, header.TargetVersion);
  }
  if (!list.SaveInstalledList(outDir / "FLALL.SPK"))
    throw LangToolIoError((outDir / "FLALL.SPK").string() + ": cannot be written");
  return kExitOk;
}

}  // namespace ferrolite::langtool
