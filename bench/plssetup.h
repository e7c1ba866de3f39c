// The language services of the benchmarks that convert through the shipped
// encoding modules.
#ifndef KYT_BENCH_PLSSETUP_H
#define KYT_BENCH_PLSSETUP_H

#include <kyt/os.h>
#include <kyt/pls.h>

#include <filesystem>
#include <fstream>
#include <string>

// A data directory (a temporary one named name) whose mapping file maps the
// current locale to windows-1252 and that to cp1252, and the library path
// of the shipped modules.
inline void setUpLanguageServices(const char *name) {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / name;
  std::filesystem::create_directories(dir);
  std::ofstream((dir / "pls.map").string())
      << "locale " << OSgetSystemLanguage() << " english windows-1252\n"
      << "encoding windows-1252 cp1252\n";
  OSinitialize(dir.string().c_str());
  PLSsetLibraryPath(KYT_MODULE_DIR);
}

#endif
