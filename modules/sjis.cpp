// Shift-JIS as Windows code page 932 has it, with the NEC and IBM rows and
// the user-defined area.
#include "ecmkit.h"

#include "tables/cp932.inc"

namespace {
const EcmTableCodec codec(kCp932Source);
}

ECM_TABLE_MODULE(codec, "Shift-JIS (Windows code page 932)", 2)
