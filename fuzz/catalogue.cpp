// The resources the manager reads from a module: the header check, the
// index, the ERRS and MSGS catalogues ("number TAB text" lines) behind the
// error manager's lookups, a catalogue group's lines and a byte block. The
// input is the module's resources: one byte n, n bytes of index, and the
// rest, which serves as every catalogue and as the block resource.
// Oracle: texts stay within their room and terminated.
#include <kyt/errors.h>
#include <kyt/resources.h>

#include "fuzz/fuzzutil.h"
#include "platform/posix/platrestable.h"
#include "resources/rmgrint.h"

#include <algorithm>
#include <vector>

namespace {

PlatResUser users[] = {
    {"INDEX", "USER", nullptr, 0},
    {"ERRS", "USER", nullptr, 0},
    {"MSGS", "USER", nullptr, 0},
    {"FUZZCAT", "USER", nullptr, 0},
};

void checkText(const char *text) { FUZZ_CHECK(text && strlen(text) < 1u << 16); }

} // namespace

// The program's resources, which the posix platform answers from.
extern "C" const PlatResTable kytResourceTable = {PLAT_RES_TABLE_MAGIC, users, 4, nullptr, 0};

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzzutil::quietAssertions();
  fuzzutil::silenceReports();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzutil::Input in{data, size};
  size_t indexSize = std::min((size_t)in.byte(), in.size);
  // Copies of exactly their size, so a read past either end is seen.
  std::vector<unsigned char> index(in.data, in.data + indexSize);
  std::vector<unsigned char> catalogue(in.data + indexSize, in.data + in.size);
  users[0].data = index.data();
  users[0].size = (uint32_t)index.size();
  for (int i = 1; i < 4; i++) {
    users[i].data = catalogue.data();
    users[i].size = (uint32_t)catalogue.size();
  }
  // A fresh manager reads the index anew.
  _RMGRterminate();

  // The numbers asked for: the first digits of the catalogue, and a few more.
  int numbers[] = {0, 1, 2, 5000, 65535, 0};
  if (catalogue.size() > 8)
    numbers[5] = atoi(std::string((const char *)catalogue.data() + 8,
                                  std::min<size_t>(catalogue.size() - 8, 12)).c_str());
  RmgrGroup *group = RMGRfindGroup("FUZZCAT");
  char buf[40];
  for (int number : numbers) {
    const char *text = nullptr;
    int base = -1;
    ERRlookupError(nullptr, number, &text, &base);
    checkText(text);
    ERRlookupMessage(nullptr, number, &text, &base);
    checkText(text);
    if (group) {
      memset(buf, 'x', sizeof buf);
      RMGRgetString(group, number, buf, (int)sizeof buf);
      FUZZ_CHECK(memchr(buf, 0, sizeof buf) != nullptr);
      char *dup = nullptr;
      if (RMGRdupString(group, number, &dup) >= 0) checkText(dup);
      RMGRfreeString(dup);
    }
  }
  RmgrBlob *blob = nullptr;
  if (RMGRgetBlobResource("FUZZCAT", &blob) >= 0 && blob)
    FUZZ_CHECK(blob->length <= catalogue.size());
  _RMGRfreeBlob(blob);
  _RMGRterminate();
  return 0;
}
