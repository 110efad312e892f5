#pragma once
// A message table: a numbered list of texts owned by a window, translated together with the
// window's captions. The design texts keep the English wording after Items has been translated.
#include <QObject>
#include <QString>
#include <QStringList>
#include <string_view>

namespace ferrolite {

inline constexpr std::string_view kTextLoadingError = "Text loading error";

class TTextStorage : public QObject {
  Q_OBJECT
  Q_PROPERTY(QStringList Items READ Items WRITE SetItems)

 public:
  // Items and design texts both start as designTexts.
  explicit TTextStorage(QObject* owner = nullptr, const QStringList& designTexts = {});

  const QStringList& Items() const { return FItems; }
  // Replaces the current texts (a language being applied); the design texts stay.
  void SetItems(const QStringList& items) { FItems = items; }
  const QStringList& DesignTexts() const { return FDesign; }
  // Designing: replaces both lists.
  void SetDesignTexts(const QStringList& texts);

  // Items[index] when valid, else "Text loading error".
  QString TextAt(int index) const;
  // The item at the index of englishText among the design texts (case-insensitive), or
  // englishText unchanged.
  QString Translate(const QString& englishText) const;

 private:
  QStringList FItems;
  QStringList FDesign;
};

}  // namespace ferrolite
