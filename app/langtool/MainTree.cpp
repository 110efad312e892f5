#include "app/langtool/MainTree.h"

#include "shell/MainTables.h"

namespace ferrolite::langtool {

MainTree::MainTree() {
  FForm.setObjectName(QStringLiteral("Fm_Main"));
  Ts = CreateTs(&FForm);
  TsCd = CreateTsCd(&FForm);
  Langues = new TLangList(&FForm);
  Langues->setObjectName(QStringLiteral("Langues"));
  Langues->BaseRecord.Roots = [this] { return Roots(); };
  Langues->Current.Roots = [this] { return Roots(); };
}

}  // namespace ferrolite::langtool
