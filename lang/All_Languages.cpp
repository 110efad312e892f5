#include "lang/All_Languages.h"
