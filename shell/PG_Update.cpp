#include "shell/PG_Update.h"

namespace ferrolite {

TPG_Update::TPG_Update(QWidget* parent) : QWidget(parent) { ui.setupUi(this); }

}  // namespace ferrolite
