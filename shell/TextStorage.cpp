#include "shell/TextStorage.h"

namespace ferrolite {

TTextStorage::TTextStorage(QObject* owner, const QStringList& designTexts)
    : QObject(owner), FItems(designTexts), FDesign(designTexts) {}

void TTextStorage::SetDesignTexts(const QStringList& texts) {
  FItems = texts;
  FDesign = texts;
}

QString TTextStorage::TextAt(int index) const {
  if (index >= 0 && index < FItems.size()) return FItems.at(index);
  return QString::fromUtf8(kTextLoadingError.data(), static_cast<qsizetype>(kTextLoadingError.size()));
}

QString TTextStorage::Translate(const QString& englishText) const {
  for (qsizetype i = 0; i < FDesign.size(); ++i) {
    if (FDesign.at(i).compare(englishText, Qt::CaseInsensitive) != 0) continue;
    // A language with fewer items than the design leaves the missing ones in English.
    return i < FItems.size() ? FItems.at(i) : englishText;
  }
  return englishText;
}

}  // namespace ferrolite
