#include "cmdtest.h"
