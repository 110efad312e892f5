// Language files from anywhere, loaded onto a small window tree: the load must neither crash nor
// loop, whatever the record lengths, tags, revisions and texts say. A file that loaded is also
// written back as a base file, which must load again.
#include <unistd.h>

#include <QObject>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "lang/Lang_Obj.h"

namespace {

namespace fs = std::filesystem;

// A control with every text the language files address: caption, hint shown or not, lines, and the
// font's character set.
class TFuzzControl : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString Caption MEMBER FCaption)
  Q_PROPERTY(QString Hint MEMBER FHint)
  Q_PROPERTY(bool ShowHint MEMBER FShowHint)
  Q_PROPERTY(QStringList Lines MEMBER FLines)
  Q_PROPERTY(int FontCharset MEMBER FFontCharset)

 public:
  using QObject::QObject;
  QString FCaption = QStringLiteral("Next");
  QString FHint = QStringLiteral("Go on");
  bool FShowHint = true;
  QStringList FLines{QStringLiteral("first"), QStringLiteral("second")};
  int FFontCharset = 1;
};

// Two forms; the language lists are the components with a declared string list (Items), the
// plain objects have paths but no texts.
class TFuzzTree {
 public:
  TFuzzTree() {
    FForms[0].setObjectName(QStringLiteral("Fm_Main"));
    FForms[1].setObjectName(QStringLiteral("Dm_Texts"));
    Add(FForms[0], "Langues", {"one", "two", "three"});
    Add(FForms[0], "Ts_Empty", {});
    Add(FForms[1], "Ts_Messages", {"a", "b"});
    auto* plain = new QObject(&FForms[0]);  // owned by the form
    plain->setObjectName(QStringLiteral("Bt_Next"));
    auto* control = new TFuzzControl(&FForms[1]);  // owned by the form
    control->setObjectName(QStringLiteral("Bt_Back"));
  }
  QList<QObject*> Roots() { return {&FForms[0], &FForms[1]}; }

 private:
  void Add(QObject& form, const char* name, const QStringList& items) {
    auto* list = new ferrolite::TLangList(&form);  // owned by the form
    list->setObjectName(QString::fromLatin1(name));
    list->SetItems(items);
  }
  std::array<QObject, 2> FForms;
};

// The input and the file written back, removed when the fuzzer exits.
struct TTempFiles {
  static fs::path Name(const char* suffix) {
    return fs::temp_directory_path() / ("langfile_fuzz_" + std::to_string(::getpid()) + suffix);
  }
  ~TTempFiles() {
    std::error_code ignored;
    fs::remove(Input, ignored);
    fs::remove(Output, ignored);
  }
  fs::path Input = Name(".spk");
  fs::path Output = Name("-base.spk");
};

void WriteFile(const fs::path& path, const std::string& prefix, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(prefix.data(), static_cast<std::streamsize>(prefix.size()));
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static TFuzzTree tree;
  static const TTempFiles files;
  if (size == 0) return 0;

  // Half the inputs get the signature for free, so that the fuzzer spends its time on records.
  const std::uint8_t mode = data[0];
  const std::string prefix = (mode & 1) != 0 ? std::string(ferrolite::kLanguageSignature) : std::string();
  WriteFile(files.Input, prefix, data + 1, size - 1);

  ferrolite::TLanguageRecord record;
  record.Roots = [] { return tree.Roots(); };
  try {
    if (record.LoadFromFile(files.Input) && (mode & 2) != 0) {
      if (record.SaveToFile(files.Output) && !record.LoadFromFile(files.Output)) std::abort();
    }
  } catch (const ferrolite::ELanguageFormatError&) {
  }
  return 0;
}

#include "langfile_fuzz.moc"
