#pragma once
// Wizard page 7: the installed languages, each with its flag; a click chooses one.
#include <QWidget>

#include "ui_PG_ChooseLang.h"

namespace ferrolite {

class TLangList;

inline constexpr int kLanguageItemHeight = 31;
// Role of a list item's 32-bit language code (variant and identifier).
inline constexpr int kLanguageCodeRole = Qt::UserRole + 1;

class TPG_ChooseLang final : public QWidget {
  Q_OBJECT

 public:
  explicit TPG_ChooseLang(QWidget* parent = nullptr);

  // One item per installed language: its display name, its code and its flag.
  void Fill(const TLangList& languages);

 signals:
  void LanguageClicked(int row);

 public:
  Ui::PG_ChooseLang ui;
};

}  // namespace ferrolite
