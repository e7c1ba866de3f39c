#include "unicode.h"
