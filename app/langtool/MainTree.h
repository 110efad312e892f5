#pragma once
// The main window's translatable non-visual components, without the window: a top-level object
// "Fm_Main" owning the message tables "Ts" and "TsCd" and the language list "Langues". Language
// files address them as Fm_Main.Ts, Fm_Main.TsCd and Fm_Main.Langues.
#include <QObject>

#include "lang/Lang_Obj.h"
#include "shell/TextStorage.h"

namespace ferrolite::langtool {

class MainTree {
 public:
  MainTree();
  MainTree(const MainTree&) = delete;
  MainTree& operator=(const MainTree&) = delete;

  QObject& Form() { return FForm; }
  // Roots for a TLanguageRecord working on this tree.
  QList<QObject*> Roots() { return {&FForm}; }

  // Owned by Form (Qt parent ownership).
  TTextStorage* Ts = nullptr;
  TTextStorage* TsCd = nullptr;
  TLangList* Langues = nullptr;

 private:
  QObject FForm;
};

}  // namespace ferrolite::langtool
