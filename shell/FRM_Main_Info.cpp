#include "shell/FRM_Main.h"

namespace ferrolite {

// The behaviour of page 6 comes with the next step; their forms are complete.
void TFm_Main::ConnectInfoPage() {}

}  // namespace ferrolite
