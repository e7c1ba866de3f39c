// resforge: builds the runtime's resources from their text sources.
//
//   resforge (--rc FILE | --cpp FILE) [--header-version N]
//            [--index FILE] [--catalogue NAME FILE]... [--strings FILE]...
//            [--raw NAME FILE]...
//
// Sources are text files, one entry a line; empty lines and lines starting
// with '#' are skipped. A line ends at LF (a CR before it is dropped).
//   index        name TAB first-id TAB count   (the group index)
//   catalogue    number TAB text               (ERRS, MSGS, ...)
//   strings      id TAB text                   (string-table entries)
// The text is everything after the first TAB, taken as it stands (so
// backslashes in path templates stay single).
//
// Every USER resource starts with the 8-byte header: magic 220 and the
// version, big-endian, then two reserved zeros. The version is 2 (the current
// generation) unless --header-version gives another for the sources after it. The index holds "name TAB first TAB count CR LF" per group
// (no count for version 0) and ends with NUL NUL CR LF; a catalogue holds
// "NNNNN TAB text CR LF" per message and ends with an empty line.
//
// --rc writes a windres script with the USER resources (language 1033, the
// bytes in FILE.<NAME>.bin beside it) and a STRINGTABLE. --cpp writes a C++
// source with the same bytes as the table a posix module carries. A malformed
// line, or a source that is not a regular file, stops the tool with
// "file:line: reason" (or "file: reason") and exit status 1; an unknown
// option or a missing argument gives a one-line usage and exit status 2.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const int kMagic = 220;
const int kDefaultVersion = 2;
const size_t kMaxGroupName = 63;

struct SourceError {
  std::string message;
};

[[noreturn]] void fail(const std::string &where, const std::string &reason) {
  throw SourceError{where + ": " + reason};
}

struct Line {
  std::string where; // "file:line"
  std::string key;   // the field before the first TAB
  std::string text;  // everything after it
  bool hasTab;
};

// Opens a source file: a regular file, since a directory or a device would
// open and read as nothing (or without end).
void openSource(std::ifstream &in, const std::string &path) {
  std::error_code error;
  std::filesystem::file_status status = std::filesystem::status(path, error);
  if (error) fail(path, "cannot open the file: " + error.message());
  if (std::filesystem::is_directory(status)) fail(path, "is a directory, not a source file");
  if (!std::filesystem::is_regular_file(status)) fail(path, "not a regular file");
  in.open(path, std::ios::binary);
  if (!in) fail(path, "cannot open the file");
}

// Reads the entry lines of a source file.
std::vector<Line> readSource(const std::string &path) {
  std::ifstream in;
  openSource(in, path);
  std::vector<Line> lines;
  std::string raw;
  for (int number = 1; std::getline(in, raw); number++) {
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    if (raw.empty() || raw[0] == '#') continue;
    std::string where = path + ":" + std::to_string(number);
    for (unsigned char c : raw)
      if (c < 0x20 && c != '\t') fail(where, "control character in the line");
    size_t tab = raw.find('\t');
    Line line{where, raw.substr(0, tab), tab == std::string::npos ? "" : raw.substr(tab + 1),
              tab != std::string::npos};
    lines.push_back(line);
  }
  return lines;
}

// A decimal field: digits only, value in [low, high].
long parseNumber(const Line &line, const std::string &field, const char *what, long low,
                 long high) {
  if (field.empty()) fail(line.where, std::string("missing ") + what);
  for (char c : field)
    if (c < '0' || c > '9') fail(line.where, std::string(what) + " '" + field + "' is not a decimal number");
  if (field.size() > 9) fail(line.where, std::string(what) + " " + field + " is out of range");
  long v = strtol(field.c_str(), nullptr, 10);
  if (v < low || v > high)
    fail(line.where, std::string(what) + " " + field + " is out of range " + std::to_string(low) +
                         ".." + std::to_string(high));
  return v;
}

std::string header(int version) {
  std::string h(8, '\0');
  h[0] = (char)(kMagic >> 8);
  h[1] = (char)(kMagic & 0xFF);
  h[2] = (char)((version >> 8) & 0xFF);
  h[3] = (char)(version & 0xFF);
  return h;
}

struct Resources {
  int version = kDefaultVersion;
  std::vector<std::pair<std::string, std::string>> user; // name, bytes
  std::map<long, std::string> strings;                   // id, text
  std::map<long, std::string> stringSource;              // id, where defined
};

void addUser(Resources &res, const std::string &name, const std::string &bytes,
             const std::string &where) {
  if (name.empty()) fail(where, "empty resource name");
  // windres takes a name that starts with a digit for a number, which no
  // lookup by name finds.
  if (name[0] >= '0' && name[0] <= '9')
    fail(where, "resource name '" + name + "' must start with a letter or '_'");
  for (char c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
      fail(where, "resource name '" + name + "' must be letters, digits and '_'");
  // Resource names are matched without regard to case, as Win32 does.
  std::string upper = name;
  for (char &c : upper)
    if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
  for (auto &r : res.user)
    if (r.first == upper) fail(where, "resource '" + name + "' given twice");
  res.user.push_back({upper, bytes});
}

void readIndex(Resources &res, const std::string &path) {
  std::string out = header(res.version);
  std::set<std::string> names;
  for (const Line &line : readSource(path)) {
    std::vector<std::string> fields;
    std::istringstream split(line.key + (line.hasTab ? "\t" + line.text : ""));
    for (std::string f; std::getline(split, f, '\t');) fields.push_back(f);
    size_t want = res.version == 0 ? 2 : 3;
    if (fields.size() != want)
      fail(line.where, "expected " + std::string(want == 2 ? "name TAB first-id" : "name TAB first-id TAB count"));
    const std::string &name = fields[0];
    if (name.empty()) fail(line.where, "missing group name");
    if (name.size() > kMaxGroupName)
      fail(line.where, "group name longer than " + std::to_string(kMaxGroupName) + " characters");
    for (char c : name)
      if (c == ' ') fail(line.where, "blank in the group name");
    if (!names.insert(name).second) fail(line.where, "group '" + name + "' listed twice");
    long first = parseNumber(line, fields[1], "first id", 1, 65535);
    out += name + "\t" + std::to_string(first);
    if (want == 3) {
      long count = parseNumber(line, fields[2], "count", 1, 65535);
      if (first + count - 1 > 65535) fail(line.where, "ids of the group run past 65535");
      out += "\t" + std::to_string(count);
    }
    out += "\r\n";
  }
  out += std::string("\0\0\r\n", 4);
  addUser(res, "index", out, path);
}

void readCatalogue(Resources &res, const std::string &name, const std::string &path) {
  std::string out = header(res.version);
  long last = -1;
  for (const Line &line : readSource(path)) {
    if (!line.hasTab) fail(line.where, "expected number TAB text");
    // Five digits at most, and numbers are compared as 16-bit values.
    long number = parseNumber(line, line.key, "message number", 0, 65535);
    if (number == last) fail(line.where, "message number " + line.key + " given twice");
    if (number < last) fail(line.where, "message number " + line.key + " out of ascending order");
    last = number;
    char digits[8];
    snprintf(digits, sizeof digits, "%05ld", number);
    out += std::string(digits) + "\t" + line.text + "\r\n";
  }
  out += "\r\n";
  addUser(res, name, out, path);
}

void readStrings(Resources &res, const std::string &path) {
  for (const Line &line : readSource(path)) {
    if (!line.hasTab) fail(line.where, "expected id TAB text");
    long id = parseNumber(line, line.key, "string id", 0, 65535);
    for (unsigned char c : line.text)
      if (c >= 0x80)
        fail(line.where, "non-ASCII byte in a string-table text (its bytes would depend on the code page)");
    if (line.text.size() > 65535) fail(line.where, "string-table text longer than 65535 characters");
    auto seen = res.stringSource.find(id);
    if (seen != res.stringSource.end())
      fail(line.where, "string id " + line.key + " already given at " + seen->second);
    res.strings[id] = line.text;
    res.stringSource[id] = line.where;
  }
}

std::string readRaw(const std::string &path) {
  std::ifstream in;
  openSource(in, path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Writes a file only when its content changes, so builds stay incremental.
void writeFile(const std::string &path, const std::string &content) {
  {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      std::ostringstream s;
      s << in.rdbuf();
      if (s.str() == content) return;
    }
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  out.close();
  if (!out) fail(path, "cannot write the file");
}

// A string as a quoted C++ literal; bytes outside printable ASCII in octal.
std::string cppLiteral(const std::string &s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += (char)c;
    } else if (c == '?') {
      out += "\\?"; // never part of a trigraph
    } else if (c >= 0x20 && c < 0x7F) {
      out += (char)c;
    } else {
      char oct[8];
      snprintf(oct, sizeof oct, "\\%03o", c);
      out += oct;
    }
  }
  return out + "\"";
}

// A string as a quoted windres literal: quotes doubled, backslashes escaped.
std::string rcLiteral(const std::string &s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"') out += "\"\"";
    else if (c == '\\') out += "\\\\";
    else if (c == '\t') out += "\\t";
    else out += (char)c;
  }
  return out + "\"";
}

void writeCpp(const Resources &res, const std::string &path) {
  std::string out =
      "// Generated by resforge; do not edit. The resources of one module.\n"
      "#include \"platform/posix/platrestable.h\"\n\nnamespace {\n";
  for (size_t i = 0; i < res.user.size(); i++) {
    out += "const unsigned char user" + std::to_string(i) + "[] = {";
    const std::string &bytes = res.user[i].second;
    for (size_t j = 0; j < bytes.size(); j++) {
      out += j % 16 == 0 ? "\n   " : "";
      out += " " + std::to_string((unsigned char)bytes[j]) + ",";
    }
    // C++ has no empty array: an empty resource keeps one unused byte, and
    // its size is written out.
    out += bytes.empty() ? " 0};\n" : "\n};\n";
  }
  out += "const PlatResUser users[] = {\n";
  for (size_t i = 0; i < res.user.size(); i++)
    out += "    {" + cppLiteral(res.user[i].first) + ", \"USER\", user" + std::to_string(i) +
           ", " + std::to_string(res.user[i].second.size()) + "},\n";
  out += "    {nullptr, nullptr, nullptr, 0}};\n";
  out += "const PlatResString strings[] = {\n";
  for (auto &s : res.strings)
    out += "    {" + std::to_string(s.first) + ", " + std::to_string(s.second.size()) + ", " +
           cppLiteral(s.second) + "},\n";
  out += "    {0, 0, nullptr}};\n} // namespace\n\n";
  out += "extern \"C\" const PlatResTable kytResourceTable = {PLAT_RES_TABLE_MAGIC, users, " +
         std::to_string(res.user.size()) + ", strings, " + std::to_string(res.strings.size()) +
         "};\n";
  writeFile(path, out);
}

void writeRc(const Resources &res, const std::string &path) {
  std::string out = "// Generated by resforge; do not edit.\n#pragma code_page(1252)\nLANGUAGE 9, 1\n\n";
  for (auto &r : res.user) {
    std::string bin = path + "." + r.first + ".bin";
    writeFile(bin, r.second);
    // In lower case, so that no name reads as a keyword of the script
    // (MENU, ICON, BEGIN, ...); windres stores names in upper case.
    std::string name = r.first;
    for (char &c : name)
      if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    out += name + " USER " + rcLiteral(bin) + "\n";
  }
  // windres leaves out empty strings; LoadString answers 0 for them either way.
  bool any = false;
  for (auto &s : res.strings) any = any || !s.second.empty();
  if (any) {
    out += "\nSTRINGTABLE\nBEGIN\n";
    for (auto &s : res.strings)
      if (!s.second.empty()) out += "  " + std::to_string(s.first) + ", " + rcLiteral(s.second) + "\n";
    out += "END\n";
  }
  writeFile(path, out);
}

// A usage error: the problem, the one-line usage, exit status 2.
int usage(const std::string &problem) {
  fprintf(stderr,
          "resforge: %s\n"
          "usage: resforge (--rc FILE | --cpp FILE) [--header-version N] [--index FILE] "
          "[--catalogue NAME FILE]... [--strings FILE]... [--raw NAME FILE]...\n",
          problem.c_str());
  return 2;
}

} // namespace

int main(int argc, char **argv) {
  std::string rcOut, cppOut;
  Resources res;
  try {
    // Each option and the count of arguments it takes.
    const std::map<std::string, int> arity = {
        {"--rc", 1},        {"--cpp", 1},     {"--header-version", 1}, {"--index", 1},
        {"--catalogue", 2}, {"--strings", 1}, {"--raw", 2}};
    for (int i = 1; i < argc; i++) {
      std::string opt = argv[i];
      auto known = arity.find(opt);
      if (known == arity.end()) return usage("unknown option " + opt);
      if (i + known->second >= argc)
        return usage(opt + (known->second == 1 ? " needs an argument" : " needs two arguments"));
      if (opt == "--rc" || opt == "--cpp") {
        (opt == "--rc" ? rcOut : cppOut) = argv[++i];
      } else if (opt == "--header-version") {
        Line l{"resforge: --header-version", "", "", false};
        res.version = (int)parseNumber(l, argv[++i], "version", 0, 65535);
      } else if (opt == "--index") {
        readIndex(res, argv[++i]);
      } else if (opt == "--catalogue") {
        std::string name = argv[++i];
        readCatalogue(res, name, argv[++i]);
      } else if (opt == "--strings") {
        readStrings(res, argv[++i]);
      } else {
        std::string name = argv[++i];
        std::string path = argv[++i];
        addUser(res, name, readRaw(path), path);
      }
    }
    if (rcOut.empty() == cppOut.empty()) return usage("exactly one of --rc and --cpp is needed");
    if (!rcOut.empty()) writeRc(res, rcOut);
    else writeCpp(res, cppOut);
  } catch (const SourceError &e) {
    fprintf(stderr, "%s\n", e.message.c_str());
    return 1;
  }
  return 0;
}
