// Windows-1252 as Windows answers it: the five bytes the code page leaves
// free (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the C1 controls of the same
// value.
#include "ecmkit.h"

#include "tables/cp1252.inc"

namespace {
const EcmTableCodec codec(kCp1252Source);
}

ECM_TABLE_MODULE(codec, "Windows-1252", 1)
