// ecmgen: writes the conversion tables of the shipped encoding modules from
// the C library's iconv on this machine, so that building the modules needs
// no iconv (the win32 build has none).
//
//   ecmgen <iconv name> <table name> [extra ...] > table.inc
//
// An extra "XX=UUUU" adds the byte XX as the unit U+UUUU in both directions
// (bytes the reference refuses but the system's own code page maps).
//
// The tables hold what iconv decodes, one to three bytes a character; the
// encoder holds round-trip pairs only: a unit iconv encodes into bytes that
// decode to another unit (a one-way mapping) is left out, and listed in the
// table's comment.
#include <errno.h>
#include <iconv.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

namespace {

// A byte sequence of one to three bytes as one number, lead byte highest
// (0x41, 0x8140, 0x8FA1A1): leads are at least 0x80, so the length shows.
int seqLength(uint32_t seq) { return seq > 0xFFFF ? 3 : seq > 0xFF ? 2 : 1; }

std::string seqBytes(uint32_t seq) {
  std::string s;
  for (int i = seqLength(seq) - 1; i >= 0; i--) s += (char)((seq >> (8 * i)) & 0xFF);
  return s;
}

class Converter {
public:
  Converter(const char *to, const char *from) : cd_(iconv_open(to, from)) {
    if (cd_ == (iconv_t)-1) {
      fprintf(stderr, "ecmgen: iconv cannot convert %s to %s\n", from, to);
      exit(1);
    }
  }
  ~Converter() { iconv_close(cd_); }
  // Converts in whole; the errno of a failure (EILSEQ, EINVAL) or 0.
  int run(const std::string &in, std::string &out) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char buf[64];
    char *ip = const_cast<char *>(in.data()), *op = buf;
    size_t il = in.size(), ol = sizeof buf;
    size_t r = iconv(cd_, &ip, &il, &op, &ol);
    int err = r == (size_t)-1 ? errno : 0;
    if (!err && iconv(cd_, nullptr, nullptr, &op, &ol) == (size_t)-1) err = errno;
    out.assign(buf, (size_t)(op - buf));
    return err;
  }

private:
  iconv_t cd_;
};

// The one unit in UTF-16LE bytes, or 0 when they are not exactly one
// non-surrogate unit.
uint16_t oneUnit(const std::string &utf16) {
  if (utf16.size() != 2) return 0;
  uint16_t u = (uint16_t)((unsigned char)utf16[0] | (unsigned char)utf16[1] << 8);
  return u >= 0xD800 && u <= 0xDFFF ? 0 : u;
}

struct Tables {
  std::map<uint32_t, uint16_t> decode;
  std::map<uint16_t, uint32_t> encode;
  std::vector<std::string> notes;
};

// Every sequence iconv decodes into one unit: single bytes, then the bytes
// that follow a byte iconv finds incomplete, to a depth of three.
void decodeAll(Converter &dec, uint32_t prefix, int depth, Tables &t) {
  for (uint32_t b = 1; b < 256; b++) {
    uint32_t seq = prefix << 8 | b;
    std::string out;
    int err = dec.run(seqBytes(seq), out);
    if (!err) {
      if (uint16_t u = oneUnit(out)) t.decode[seq] = u;
    } else if (err == EINVAL && depth < 3) {
      decodeAll(dec, seq, depth + 1, t);
    }
  }
}

std::string hexText(const char *prefix, uint32_t v, int digits) {
  char buf[16];
  snprintf(buf, sizeof buf, "%s%0*X", prefix, digits, v);
  return buf;
}

std::string seqText(uint32_t seq) { return hexText("0x", seq, 2 * seqLength(seq)); }
std::string unitText(uint16_t u) { return hexText("U+", u, 4); }

void build(const char *iconvName, int extraCount, char **extras, Tables &t) {
  Converter dec("UTF-16LE", iconvName), enc(iconvName, "UTF-16LE");
  decodeAll(dec, 0, 1, t);
  std::map<uint32_t, uint16_t> added;
  for (int i = 0; i < extraCount; i++) {
    unsigned byte, unit;
    if (sscanf(extras[i], "%x=%x", &byte, &unit) != 2 || byte == 0 || byte > 0xFF || unit == 0 ||
        unit > 0xFFFF || t.decode.count(byte)) {
      fprintf(stderr, "ecmgen: bad or known extra '%s'\n", extras[i]);
      exit(1);
    }
    t.decode[byte] = (uint16_t)unit;
    added[byte] = (uint16_t)unit;
    t.notes.push_back("added, which the reference refuses: " + seqText(byte) + " <-> " +
                      unitText((uint16_t)unit));
  }
  for (uint32_t u = 1; u <= 0xFFFF; u++) {
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    std::string in(2, 0), out;
    in[0] = (char)(u & 0xFF);
    in[1] = (char)(u >> 8);
    if (enc.run(in, out) || out.empty() || out.size() > 3) continue;
    uint32_t seq = 0;
    for (unsigned char c : out) seq = seq << 8 | c;
    auto d = t.decode.find(seq);
    if (d != t.decode.end() && d->second == u) {
      t.encode[(uint16_t)u] = seq;
    } else {
      t.notes.push_back("left out, encoded one way only by the reference: " +
                        unitText((uint16_t)u) + " -> " + seqText(seq) +
                        (d == t.decode.end() ? " (which it does not decode)"
                                             : " (which decodes to " + unitText(d->second) + ")"));
    }
  }
  for (auto &a : added) {
    if (t.encode.count(a.second)) {
      fprintf(stderr, "ecmgen: extra unit %s is already encoded\n", unitText(a.second).c_str());
      exit(1);
    }
    t.encode[a.second] = a.first;
  }
}

void writeTables(int argc, char **argv, const Tables &t) {
  const char *name = argv[2];
  printf("// Generated from glibc iconv \"%s\" by modules/gen/ecmgen; do not edit:\n//  ", argv[1]);
  for (int i = 1; i < argc; i++) printf(" %s", argv[i]);
  printf("\n");
  printf("// %zu sequences decode, %zu units encode.\n", t.decode.size(), t.encode.size());
  for (const std::string &n : t.notes) printf("// %s\n", n.c_str());
  printf("\n");

  // Runs of sequences that differ only in their last byte, which rises by one.
  std::vector<std::pair<uint32_t, unsigned>> runs;
  std::vector<uint16_t> units;
  for (auto &d : t.decode) {
    if (!runs.empty() && runs.back().first + runs.back().second == d.first &&
        (d.first & 0xFF) != 0x00)
      runs.back().second++;
    else
      runs.push_back({d.first, 1});
    units.push_back(d.second);
  }
  printf("static const EcmRun k%sRuns[] = {\n", name);
  for (size_t i = 0; i < runs.size(); i++)
    printf("%s{0x%X, %u},%s", i % 6 == 0 ? "    " : " ", runs[i].first, runs[i].second,
           i % 6 == 5 || i + 1 == runs.size() ? "\n" : "");
  printf("};\n\nstatic const uint16_t k%sUnits[] = {\n", name);
  for (size_t i = 0; i < units.size(); i++)
    printf("%s0x%04X,%s", i % 10 == 0 ? "    " : " ", units[i],
           i % 10 == 9 || i + 1 == units.size() ? "\n" : "");
  printf("};\n\n");

  // The encoder is the decoder turned round, except where several sequences
  // decode to one unit (the sequence encoded is listed) or a decoded unit is
  // not encoded at all.
  std::map<uint16_t, std::vector<uint32_t>> byUnit;
  for (auto &d : t.decode) byUnit[d.second].push_back(d.first);
  std::vector<std::pair<uint16_t, uint32_t>> choices;
  std::vector<uint16_t> decodeOnly;
  for (auto &b : byUnit) {
    auto e = t.encode.find(b.first);
    if (e == t.encode.end())
      decodeOnly.push_back(b.first);
    else if (b.second.size() > 1)
      choices.push_back({b.first, e->second});
  }
  printf("// Units that several sequences decode to, with the sequence encoded.\n");
  printf("static const EcmChoice k%sChoices[] = {\n", name);
  for (size_t i = 0; i < choices.size(); i++)
    printf("%s{0x%04X, 0x%X},%s", i % 5 == 0 ? "    " : " ", choices[i].first, choices[i].second,
           i % 5 == 4 || i + 1 == choices.size() ? "\n" : "");
  if (choices.empty()) printf("    {0, 0},\n");
  printf("};\n\n// Units that are decoded but not encoded.\n");
  printf("static const uint16_t k%sDecodeOnly[] = {\n", name);
  for (size_t i = 0; i < decodeOnly.size(); i++)
    printf("%s0x%04X,%s", i % 10 == 0 ? "    " : " ", decodeOnly[i],
           i % 10 == 9 || i + 1 == decodeOnly.size() ? "\n" : "");
  if (decodeOnly.empty()) printf("    0,\n");
  printf("};\n\n");
  printf("static const EcmSource k%sSource = {\n", name);
  printf("    k%sRuns, sizeof k%sRuns / sizeof k%sRuns[0], k%sUnits,\n", name, name, name, name);
  printf("    k%sChoices, %zu, k%sDecodeOnly, %zu,\n", name, choices.size(), name,
         decodeOnly.size());
  printf("};\n");
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: ecmgen <iconv name> <table name> [XX=UUUU ...]\n");
    return 2;
  }
  Tables t;
  build(argv[1], argc - 3, argv + 3, t);
  writeTables(argc, argv, t);
  return 0;
}
