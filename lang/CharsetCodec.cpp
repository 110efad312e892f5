#include "lang/CharsetCodec.h"
