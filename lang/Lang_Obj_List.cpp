#include "lang/Lang_Obj.h"
