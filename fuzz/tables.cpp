// Translation and class table files, read by the byte-string layer and by
// the resource manager: any file, read without a fault, and a name that
// stays terminated.
#include <kyt/resources.h>
#include <kyt/str.h>

#include "fuzz/fuzzutil.h"
#include "resources/rmgrint.h"

namespace {

std::string path;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzzutil::quietAssertions();
  path = fuzzutil::scratchPath("table");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzutil::writeScratch(path, data, size);
  unsigned char table[256];
  NamedXlateTable named;
  memset(&named, 0x55, sizeof named);
  FUZZ_CHECK(strReadXlateFile(table, path.c_str(), &named) == 1);
  FUZZ_CHECK(memchr(named.name, 0, sizeof named.name) != nullptr);

  RmgrCharTable *xlate = _RMGRnewXlateTable(nullptr, nullptr, "fuzz");
  FUZZ_CHECK(xlate && _RMGRreadXlateFile(xlate, path.c_str()) == 1);
  kyt::detail::freeCharTable(xlate);

  for (int c = 0; c < 256; c++) table[c] = (unsigned char)c;
  FUZZ_CHECK(strReadClassFile(table, 0x10, path.c_str(), &named) == 1);
  RmgrCharTable *classes = _RMGRnewClassTable(nullptr, nullptr, "fuzz");
  FUZZ_CHECK(classes && _RMGRreadClassFile(classes, path.c_str()) == 1);
  kyt::detail::freeCharTable(classes);
  return 0;
}
