#include "shell/FRM_Main.h"

namespace ferrolite {

// The behaviour of pages 1 and 2 comes with the next step; their forms are complete.
void TFm_Main::ConnectDrivePages() {}

}  // namespace ferrolite
