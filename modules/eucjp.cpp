// EUC-JP with JIS X 0208, half-width kana and JIS X 0212, in the variant that
// agrees with Windows code page 932 (the wave dash, the double vertical
// line, minus, cent, pound and not signs), so text passes between this
// module and sjis without loss.
#include "ecmkit.h"

#include "tables/eucjpms.inc"

namespace {
const EcmTableCodec codec(kEucJpMsSource);
}

ECM_TABLE_MODULE(codec, "EUC-JP (the variant of Windows code page 932)", 3)
