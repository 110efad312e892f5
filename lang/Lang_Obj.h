#pragma once
// Language files (".SPK"): the record that reads one and applies it to the live component tree
// or writes the current texts as a base file, the list of installed languages, and the list of
// language packs (installed and offered).
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "lang/All_Languages.h"
#include "lang/ComponentProps.h"

namespace ferrolite {

inline constexpr std::string_view kLanguageSignature = "QAR LANGUAGE FILE";
inline constexpr std::string_view kFormatNotSupportedText = "Format not supported in this revision";

// A language file this program cannot read (its revision is newer than 2).
class ELanguageFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Record tags of a language file.
namespace langtag {
inline constexpr std::int32_t kId = 0, kName = 1, kAltName = 2, kSubtitle = 3, kNotes = 4, kFlag = 5;
inline constexpr std::int32_t kTargetVersion = 512, kIme = 513, kFontName = 514, kCharset = 515;
inline constexpr std::int32_t kExtraValue = 516, kExtraText1 = 517, kExtraText2 = 518;
inline constexpr std::int32_t kKeyBase = 528;      // + number of texts of the component (1-3)
inline constexpr std::int32_t kTranslated = 0x20;  // only values with this bit are applied
inline constexpr std::int32_t kShowHint = 0x10;
}  // namespace langtag

class TLanguageRecord {
 public:
  TLanguageRecord();

  // Where the components live: the application's forms and data modules (the shell gives its
  // top-level windows). Without it nothing is collected.
  std::function<QList<QObject*>()> Roots;
  // The screen's hint, icon and menu fonts (the shell's; skipped when unset).
  std::function<void(std::uint8_t charset)> OnScreenCharset;

  // Reads the file and applies it to the components of Roots(). False for a missing, unopenable
  // or too short (5 records or fewer) file. Throws ELanguageFormatError for revisions above 2,
  // after closing the file and before changing any component (header fields read so far stay).
  bool LoadFromFile(const std::filesystem::path& path);
  // Erases the file and writes the header (revision WriteRevision) and the current texts of
  // every collected component, untagged. False when the file cannot be written.
  bool SaveToFile(const std::filesystem::path& path);

  // Header fields; texts are Unicode here and 8-bit in the file (code page of Charset).
  std::uint16_t WriteRevision = 2;
  std::uint16_t Revision = 0;
  std::uint16_t LangId = 0;
  QString LanguageName;
  QString AltName;
  QString Subtitle;
  QStringList Notes;
  std::int32_t ExtraValue = 0;
  QString ExtraText1;
  QString ExtraText2;
  std::uint32_t TargetVersion = 0;
  QString ImeName;
  QString FontName;
  std::uint8_t Charset = 1;
  QByteArray Flag;  // a BMP file image, file header included; empty when none

 private:
  QList<TComponentPath> Collect() const;
};

// A language pack: Windows language identifier, packed version, comment.
struct TLL {
  std::uint16_t LangId = 0;
  std::uint32_t Version = 0;
  QString Comment;
};

// The packs offered by the update server (its lines, display "name (version)") and the installed
// languages (Installed, display "name[version]"). Line format of both list files:
// "LLLL VVVVVVVV comment" (upper-case hexadecimal; see ParseListLine).
class TLLUpd {
 public:
  // --- offered packs --------------------------------------------------------------------------
  void Clear();
  int Count() const { return static_cast<int>(FAvailable.size()); }
  const QString& Line(int i) const { return FAvailable.at(static_cast<std::size_t>(i)).Display; }
  void LoadAvailableList(const QString& text);
  static bool ParseListLine(const QString& line, std::uint16_t& id, std::uint32_t& version, QString& comment);
  int AddAvailable(std::uint16_t id, std::uint32_t version, const QString& comment);
  int ItemIndex() const { return FItemIndex; }
  void SetItemIndex(int i);  // -1 outside 0..Count()-1
  // Fields of the current pack (0, empty or "-" without one).
  std::uint16_t LangId() const;
  void SetLangId(std::uint16_t id);
  std::uint32_t Version() const;
  void SetVersion(std::uint32_t version);
  QString VersionAsString() const;
  QString Comment() const;
  QString FileName() const;  // "0000" + id as 4 hex digits + ".SPK"

  // --- installed languages -------------------------------------------------------------------
  int SetInstalled(const QString& name, std::uint16_t id, std::uint32_t version);
  int IndexOfInstalled(std::uint16_t id) const;
  void ClearInstalled();
  QStringList Installed() const;
  const TLL& InstalledAt(int i) const { return FInstalled.at(static_cast<std::size_t>(i)).Pack; }
  // One line per installed entry: id (4 digits) + " " + version (8 digits) + " " + comment.
  bool SaveInstalledList(const std::filesystem::path& path) const;

 private:
  struct Entry {
    QString Display;
    TLL Pack;
  };
  void Redisplay(Entry& e) const;
  std::vector<Entry> FAvailable;
  std::vector<Entry> FInstalled;
  int FItemIndex = -1;
  mutable TLAnguage FNames;
};

// The installed languages and the switch between them. The main window's instance is named
// "Langues"; its Items (the texts of the language-update dialog) are translated with the window.
class TLangList : public QObject {
  Q_OBJECT
  Q_PROPERTY(QStringList Items READ Items WRITE SetItems)
  Q_PROPERTY(int LanguageIndex READ LanguageIndex WRITE SetLanguageIndex)
  Q_PROPERTY(QString NetURLforUpdates READ NetURLforUpdates WRITE SetNetURLforUpdates)
  Q_PROPERTY(QString FilePrefix READ FilePrefix WRITE SetFilePrefix)

 public:
  // ProgramDir defaults to the directory of the running program; UserDir to
  // $XDG_DATA_HOME/ferrolite/lang (~/.local/share/ferrolite/lang). Both are scanned; a file in
  // UserDir takes precedence over one of the same name in ProgramDir (it is the newer download),
  // and files are written to ProgramDir when it is writable, else to UserDir.
  explicit TLangList(QObject* owner = nullptr);

  const QStringList& Items() const { return FItems; }
  void SetItems(const QStringList& items) { FItems = items; }
  int LanguageIndex() const { return FLanguageIndex; }
  void SetLanguageIndex(int i);
  const QString& NetURLforUpdates() const { return FNetURL; }
  void SetNetURLforUpdates(const QString& url) { FNetURL = url; }
  const QString& FilePrefix() const { return FFilePrefix; }
  void SetFilePrefix(const QString& prefix) { FFilePrefix = prefix; }

  // (Sender, OldCode, NewCode, CanChange)
  std::function<void(QObject*, std::uint16_t, std::uint16_t, bool&)> BeforeChange;
  std::function<void(QObject*)> OnChange;
  // A language file that cannot be read shows this text to the user (the shell's message box).
  std::function<void(const QString&)> OnError;
  // Opens the language update dialog (the shell's, once it has one); the caller rescans after it.
  std::function<void()> ShowUpdateDialog;

  std::filesystem::path ProgramDir;
  std::filesystem::path UserDir;
  bool RenameLegacyFiles = false;
  bool Modified = false;
  bool Loaded() const { return FLoaded; }

  TLanguageRecord BaseRecord;
  TLanguageRecord Current;
  TLLUpd Updates;
  // Display text of each installed language and its 32-bit code (variant << 16 | identifier).
  QStringList Languages;
  std::vector<std::int32_t> LanguageCodes;

  bool ScanLanguages();
  bool SelectLanguage(std::int32_t code);
  std::int32_t LanguageCodeAt(int i) const;
  // The flag picture (a BMP file image) of variant 0 of the identifier; empties it on failure.
  bool LoadFlag(std::uint16_t id, QByteArray& bitmap) const;
  // ProgramDir (or UserDir, see above) + FilePrefix + infix + id as 4 hex digits + ".SPK".
  std::filesystem::path FlagFileName(std::uint16_t id, const QString& infix) const;
  // The file of a language code: FilePrefix + code as 8 upper-case hex digits + ".SPK".
  std::filesystem::path LanguageFileName(std::int32_t code) const;
  std::uint8_t LoadedCharset() const { return FLoaded ? Current.Charset : 1; }
  void SetBaseVersion(std::uint32_t v) { BaseRecord.TargetVersion = v; }
  void SetBaseIme(const QString& text) { BaseRecord.ImeName = text; }
  void SetBaseFontName(const QString& text) { BaseRecord.FontName = text; }
  void SetBaseCharset(std::uint8_t c) { BaseRecord.Charset = c; }
  // BaseRecord.SaveToFile to the writable directory + FilePrefix + "ORIGINAL.SPK".
  bool ExportBaseTexts();
  // The installed list to FilePrefix + "ALL.SPK" in the current directory.
  bool ExportLanguageList();
  // The directory files are written to (see the constructor).
  std::filesystem::path WritableDir() const;

 private:
  // The existing file of that name in UserDir, else in ProgramDir; empty when in neither.
  std::filesystem::path FindFile(const std::filesystem::path& name) const;

  QStringList FItems;
  int FLanguageIndex = 0;
  QString FNetURL;
  QString FFilePrefix = QStringLiteral("FL");
  bool FLoaded = false;
};

}  // namespace ferrolite
