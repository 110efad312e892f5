#include "lang/FStorage_obj.h"
