// Multibyte and Shift-JIS text.
#include <kyt/str.h>

extern "C" {

// The Shift-JIS folding tables are built here once the multibyte layer has
// them; until then there is nothing to build.
void MBCinitTables(void) {}

} // extern "C"
