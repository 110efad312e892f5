#include "shell/C_ParamHolder_Widgets.h"
#include "shell/FRM_Main.h"
#include "shell/PG_First.h"

namespace ferrolite {

void TFm_Main::ConnectFirstPage() {
  OnPageShow(TPage::First, [this] { PG_FirstShow(); });
  connect(PgFirst->ui.PG1_RGChoice, &TRadioGroup::ItemIndexChanged, this, [this](int) {
    SaveItemIndex(FPH, PgFirst->ui.PG1_RGChoice);
    ui.Bt_Next->setEnabled(true);
    ui.Bt_Next->setFocus();
  });
}

void TFm_Main::PG_FirstShow() {
  LoadItemIndex(FPH, PgFirst->ui.PG1_RGChoice, 0);
  ui.Bt_Next->setEnabled(true);
  ui.Bt_Back->setEnabled(false);
}

void TFm_Main::ResetChoice() { PgFirst->ui.PG1_RGChoice->SetItemIndex(0); }

}  // namespace ferrolite
