#include "lang/Lang_Obj.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <optional>
#include <set>
#include <system_error>

#include "lang/CharsetCodec.h"
#include "lang/FStorage_obj.h"
#include "util/Endian.h"
#include "util/Various_utils.h"

namespace ferrolite {

namespace fs = std::filesystem;

namespace {

constexpr std::uint8_t kDefaultCharset = 1;
constexpr std::uint32_t kVersionOfOldFiles = 1U << 24;  // 1.0.0.0
// Where the charset record lies: revision 1 files lack the three extra records of revision 2.
constexpr std::int32_t kCharsetRecordRev1 = 9;
constexpr std::int32_t kCharsetRecordRev2 = 12;
constexpr std::int32_t kFlagRecord = 5;
constexpr std::uint32_t kMaxVariant = 0xFFFF;

QString Hex(std::uint32_t value, int digits) {
  return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

fs::path ToPath(const QString& name) { return fs::path(name.toStdString()); }

fs::path DefaultProgramDir() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
}

fs::path DefaultUserDir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && fs::path(xdg).is_absolute()) return fs::path(xdg) / "ferrolite" / "lang";
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return {};
  return fs::path(home) / ".local" / "share" / "ferrolite" / "lang";
}

// Opens an existing language file for reading only (a store opened on a missing file would
// create it).
bool OpenForReading(TStorefile& store, const fs::path& file) {
  std::error_code ec;
  if (file.empty() || !fs::is_regular_file(file, ec)) return false;
  store.SetSignature(kLanguageSignature);
  store.SetFilename(file.string());
  store.SetReadOnly(true);
  store.Open();
  return store.Opened();
}

std::uint32_t ReadLE32(TStorefile& store) {
  std::vector<std::uint8_t> bytes;
  store.ReadBytes(bytes, true);
  if (bytes.size() >= 4) return LoadLE32(std::span<const std::uint8_t, 4>(bytes.data(), 4));
  if (bytes.size() >= 2) return LoadLE16(std::span<const std::uint8_t, 2>(bytes.data(), 2));
  return 0;
}

std::string ReadRaw(TStorefile& store) {
  std::vector<std::uint8_t> bytes;
  store.ReadBytes(bytes, true);
  return {bytes.begin(), bytes.end()};
}

// What the list shows of one installed file.
struct FileHeader {
  std::uint32_t Version = kVersionOfOldFiles;
  bool HasVersion = false;
  QString Name;
  QString Subtitle;
};

std::uint8_t ReadCharset(TStorefile& store, std::uint32_t revision) {
  store.SeekRecord(revision == 1 ? kCharsetRecordRev1 : kCharsetRecordRev2);
  std::vector<std::uint8_t> bytes;
  if (store.ReadBytes(bytes, false) != langtag::kCharset || bytes.empty()) return kDefaultCharset;
  return bytes[0];  // the low byte of the little-endian int32
}

std::optional<FileHeader> ReadFileHeader(const fs::path& file) {
  TStorefile store;
  if (!OpenForReading(store, file)) return std::nullopt;
  FileHeader header;
  const std::uint32_t h = ReadLE32(store);
  const std::string name = ReadRaw(store);
  store.Next();  // alternative name
  const std::string subtitle = ReadRaw(store);
  std::uint8_t charset = kDefaultCharset;
  if (h >= 0x10000) {
    store.Next();  // notes
    store.Next();  // flag
    header.Version = ReadLE32(store);
    header.HasVersion = true;
    charset = ReadCharset(store, h >> 16);
  }
  header.Name = QString::fromStdString(DecodeCharsetText(name, charset));
  header.Subtitle = QString::fromStdString(DecodeCharsetText(subtitle, charset));
  return header;
}

// The old naming had no prefix; a failing rename (the new name exists, no right) is ignored.
void RenameLegacy(const fs::path& dir, const QString& code, const QString& prefixed) {
  if (dir.empty()) return;
  std::error_code ec;
  const fs::path legacy = dir / ToPath(code + QStringLiteral(".SPK"));
  const fs::path target = dir / ToPath(prefixed);
  if (!fs::exists(legacy, ec) || fs::exists(target, ec)) return;
  fs::rename(legacy, target, ec);
}

}  // namespace

TLangList::TLangList(QObject* owner)
    : QObject(owner),
      ProgramDir(DefaultProgramDir()),
      UserDir(DefaultUserDir()),
      FItems({
          QStringLiteral("Translation(s) available on the NET"),
          QStringLiteral("Downloadable translation(s)"),
          QStringLiteral("Installed translation(s)"),
          QStringLiteral("1 - Refresh list"),
          QStringLiteral("2 - Install a language"),
          QStringLiteral("3 - Close this dialog"),
          QStringLiteral("Please wait while the Internet connection is established. It might take some time..."),
          QStringLiteral("Unable to find the correct file in the net. Perhaps you should try later"),
          QStringLiteral("Update success"),
          QStringLiteral("This language seems to be already updated. "),
          QStringLiteral("Do you want to download it anyway ?"),
          QStringLiteral("Cannot establish the Internet connection. Please check your configuration. Reason Given :"),
          QStringLiteral("Here you have all the languages update available on Internet."),
          QStringLiteral("Here you have all the languages currently installed on your system."),
          QStringLiteral("Click here to fetch the list of available languages from Internet."),
          QStringLiteral("Click here to download an insstall a language available from  Internet."),
          QStringLiteral("Click here to close the Internet Update Dialog."),
          QStringLiteral("Automatic language update by Internet"),
          QStringLiteral("Fetching the file from the NET"),
          QStringLiteral("Receiving"),
          QStringLiteral("Making a backup of"),
          QStringLiteral("Remaning"),
          QStringLiteral("Installing"),
      }),
      FNetURL(QStringLiteral("https://www.ferrolite.org/LANGPACK")) {
  // BaseRecord.Roots and Current.Roots stay unset: the owner knows its windows and gives them.
  BaseRecord.WriteRevision = 2;
  Current.WriteRevision = 2;
}

fs::path TLangList::FindFile(const fs::path& name) const {
  std::error_code ec;
  for (const fs::path& dir : {UserDir, ProgramDir}) {
    if (!dir.empty() && fs::is_regular_file(dir / name, ec)) return dir / name;
  }
  return {};
}

std::filesystem::path TLangList::LanguageFileName(std::int32_t code) const {
  const fs::path name = ToPath(FFilePrefix + Hex(static_cast<std::uint32_t>(code), 8) + QStringLiteral(".SPK"));
  const fs::path found = FindFile(name);
  return found.empty() ? ProgramDir / name : found;
}

std::filesystem::path TLangList::FlagFileName(std::uint16_t id, const QString& infix) const {
  const fs::path name = ToPath(FFilePrefix + infix + Hex(id, 4) + QStringLiteral(".SPK"));
  const fs::path found = FindFile(name);
  return found.empty() ? ProgramDir / name : found;
}

bool TLangList::ScanLanguages() {
  Languages.clear();
  LanguageCodes.clear();
  Updates.ClearInstalled();
  bool found = false;
  std::set<std::uint16_t> seen;
  const auto table = LanguageTable();
  for (std::size_t pos = 1; pos < table.size(); ++pos) {
    const std::uint16_t id = table[pos].Id;
    if (!seen.insert(id).second) continue;
    for (std::uint32_t variant = 0; variant <= kMaxVariant; ++variant) {
      const std::uint32_t code = variant << 16 | id;
      const QString hex = Hex(code, 8);
      const QString prefixed = FFilePrefix + hex + QStringLiteral(".SPK");
      if (RenameLegacyFiles) {
        RenameLegacy(ProgramDir, hex, prefixed);
        RenameLegacy(UserDir, hex, prefixed);
      }
      const fs::path file = FindFile(ToPath(prefixed));
      if (file.empty()) break;  // variants are numbered without gaps
      const std::optional<FileHeader> header = ReadFileHeader(file);
      if (!header) continue;
      found = true;
      QString display = header->Name;
      if (header->HasVersion)
        display += QStringLiteral(" [") +
                   QString::fromStdString(VersionToText(static_cast<PackedVersion>(header->Version))) +
                   QStringLiteral("]");
      display += QStringLiteral(" - ") + header->Subtitle;
      Languages.append(display);
      LanguageCodes.push_back(static_cast<std::int32_t>(code));
      Updates.SetInstalled(header->Name, id, header->Version);
    }
  }
  std::vector<std::size_t> order(LanguageCodes.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
    return Languages[static_cast<qsizetype>(a)].compare(Languages[static_cast<qsizetype>(b)], Qt::CaseInsensitive) < 0;
  });
  QStringList sortedNames;
  std::vector<std::int32_t> sortedCodes;
  for (const std::size_t i : order) {
    sortedNames.append(Languages[static_cast<qsizetype>(i)]);
    sortedCodes.push_back(LanguageCodes[i]);
  }
  Languages = std::move(sortedNames);
  LanguageCodes = std::move(sortedCodes);
  return found;
}

std::int32_t TLangList::LanguageCodeAt(int i) const {
  if (i < 0 || static_cast<std::size_t>(i) >= LanguageCodes.size()) return 0;
  return LanguageCodes[static_cast<std::size_t>(i)];
}

bool TLangList::SelectLanguage(std::int32_t code) {
  const auto find = [this](auto matches) -> int {
    const auto it = std::find_if(LanguageCodes.begin(), LanguageCodes.end(), matches);
    return it == LanguageCodes.end() ? -1 : static_cast<int>(it - LanguageCodes.begin());
  };
  int index = find([code](std::int32_t c) { return c == code; });
  if (index < 0) index = find([code](std::int32_t c) { return (c & 0xFFFF) == (code & 0xFFFF); });
  if (index < 0) index = find([code](std::int32_t c) { return (c & 0x3FF) == (code & 0x3FF); });
  if (index < 0) return false;
  SetLanguageIndex(index);
  return true;
}

void TLangList::SetLanguageIndex(int i) {
  if (i < 0 || static_cast<std::size_t>(i) >= LanguageCodes.size()) return;
  bool canChange = true;
  if (BeforeChange) {
    const auto low16 = [](std::int32_t code) { return static_cast<std::uint16_t>(code & 0xFFFF); };
    BeforeChange(this, low16(LanguageCodeAt(FLanguageIndex)), low16(LanguageCodeAt(i)), canChange);
  }
  if (!canChange) return;
  FLanguageIndex = i;
  const fs::path file = LanguageFileName(LanguageCodeAt(i));
  std::error_code ec;
  try {
    // Checked first: the store would create a missing file.
    FLoaded = fs::is_regular_file(file, ec) && Current.LoadFromFile(file);
  } catch (const ELanguageFormatError& e) {
    FLoaded = false;
    if (OnError) OnError(QString::fromUtf8(e.what()));
  }
  if (!FLoaded) return;
  Modified = false;
  if (OnChange) OnChange(this);
}

bool TLangList::LoadFlag(std::uint16_t id, QByteArray& bitmap) const {
  bitmap.clear();
  TStorefile store;
  if (!OpenForReading(store, FlagFileName(id, QStringLiteral("0000")))) return false;
  if (store.RecordCount() <= kFlagRecord) return false;
  store.SeekRecord(kFlagRecord);
  std::vector<std::uint8_t> bytes;
  store.ReadBytes(bytes, false);
  bitmap = QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  return true;
}

std::filesystem::path TLangList::WritableDir() const {
  if (!ProgramDir.empty() && ::access(ProgramDir.c_str(), W_OK) == 0) return ProgramDir;
  std::error_code ec;
  if (!UserDir.empty()) fs::create_directories(UserDir, ec);
  return UserDir;
}

bool TLangList::ExportBaseTexts() {
  return BaseRecord.SaveToFile(WritableDir() / ToPath(FFilePrefix + QStringLiteral("ORIGINAL.SPK")));
}

bool TLangList::ExportLanguageList() {
  return Updates.SaveInstalledList(ToPath(FFilePrefix + QStringLiteral("ALL.SPK")));
}

}  // namespace ferrolite

// The class is declared in Lang_Obj.h, which has no source of its own for the meta-object compiler to pair it with.
#include "moc_Lang_Obj.cpp"
