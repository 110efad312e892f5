#include "shell/PG_OpenJob.h"

namespace ferrolite {

TPG_OpenJob::TPG_OpenJob(QWidget* parent) : QWidget(parent) { ui.setupUi(this); }

}  // namespace ferrolite
