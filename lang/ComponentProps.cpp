#include "lang/ComponentProps.h"
