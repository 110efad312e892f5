#include "shell/FRM_Main.h"

namespace ferrolite {

// The behaviour of pages 3 to 5 comes with the next step; their forms are complete.
void TFm_Main::ConnectCopyPages() {}

}  // namespace ferrolite
