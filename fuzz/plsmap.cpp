// The PLS mapping file: any file read into the tables, then the queries
// over them, with names taken from the file's own words.
#include <kyt/errors.h>
#include <kyt/pls.h>

#include "fuzz/fuzzutil.h"

#include <vector>

namespace {

std::string path;

void checkText(const char *s) {
  if (s) FUZZ_CHECK(strlen(s) < 1u << 16);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzzutil::quietAssertions();
  fuzzutil::silenceReports();
  path = fuzzutil::scratchPath("pls.map");
  // No settings and no modules: the queries read the tables only.
  PLSsetLibraryPath("");
  PLSinitialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzutil::writeScratch(path, data, size);
  PLSreadMappingFile(path.c_str());

  // The first words of the file, and a few names of the shipped mapping.
  std::vector<std::string> names = {"enu", "english", "windows-1252", "cp1252", "Latin-1", ""};
  std::string text = fuzzutil::text(data, size);
  size_t at = 0;
  for (int i = 0; i < 8 && at < text.size(); i++) {
    size_t start = text.find_first_not_of(" \t\r\n", at);
    if (start == std::string::npos) break;
    at = text.find_first_of(" \t\r\n", start);
    names.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
  }
  for (const std::string &n : names) {
    const char *name = n.c_str();
    checkText(PLSencodingOfLocale(name));
    checkText(PLSecmOfEncoding(name));
    checkText(PLSecmOfLocale(name));
    checkText(PLSlanguageOfLocale(name));
    checkText(PLSplmOfLanguage(name));
    checkText(PLSplmOfLocale(name));
    checkText(PLSlocaleOfLanguage(name));
    checkText(PLSplmOfEcm(name));
    checkText(PLSplmOfEncoding(name));
    PLSsameEncoding(name, "windows-1252");
    PLSsameEcm(name, "cp1252");
    PLScharacterSet(name);
  }
  checkText(PLSecmMatchName(text.c_str()));
  return 0;
}
