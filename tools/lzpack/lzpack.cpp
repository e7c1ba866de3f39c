// Packs data into the block-compressed format: the magic, the header words,
// the block size and total size, the table of absolute block offsets, then
// one zlib stream per block. All integers big-endian.
#include "lzpack.h"

#include <stdio.h>
#include <string.h>
#include <zlib.h>

#include <vector>

namespace {

void put16(std::string &out, uint32_t v) {
  out += (char)(v >> 8 & 0xFF);
  out += (char)(v & 0xFF);
}

void put32(std::string &out, uint32_t v) {
  put16(out, v >> 16);
  put16(out, v & 0xFFFF);
}

// True when v does not fit the format's 32-bit sizes and offsets.
bool over32(uint64_t v) { return v > 0xFFFFFFFFull; }

void set32(std::string &out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) out[at + i] = (char)(v >> (24 - 8 * i) & 0xFF);
}

} // namespace

bool LZPpack(const void *data, size_t size, const LZPoptions &options, std::string &out) {
  const unsigned b = options.blockSize;
  if (b < 1 || b > 65535 || over32(size)) return false;
  const unsigned char *in = (const unsigned char *)data;
  const size_t blocks = size / b + (size % b ? 1 : 0);

  out.clear();
  out.append("\x0B\x0C\x0C\x0B", 4);
  put16(out, options.headerWord1);
  put16(out, b);
  put32(out, options.headerWord2);
  put32(out, (uint32_t)size);
  const size_t table = out.size();
  out.append((blocks + 1) * 4, '\0');

  std::vector<unsigned char> packed(compressBound(b));
  for (size_t i = 0; i < blocks; i++) {
    if (over32(out.size())) return false;
    set32(out, table + 4 * i, (uint32_t)out.size());
    size_t n = i + 1 < blocks ? b : size - i * b;
    uLongf len = (uLongf)packed.size();
    if (compress2(packed.data(), &len, in + i * b, (uLong)n, options.level) != Z_OK)
      return false;
    out.append((const char *)packed.data(), len);
  }
  if (over32(out.size())) return false;
  set32(out, table + 4 * blocks, (uint32_t)out.size());
  return true;
}

bool LZPpackFile(const char *input, const char *output, const LZPoptions &options) {
  FILE *in = fopen(input, "rb");
  if (!in) return false;
  std::string data, packed;
  char chunk[65536];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, in)) > 0) data.append(chunk, got);
  bool ok = !ferror(in);
  fclose(in);
  if (!ok || !LZPpack(data.data(), data.size(), options, packed)) return false;
  FILE *out = fopen(output, "wb");
  if (!out) return false;
  ok = fwrite(packed.data(), 1, packed.size(), out) == packed.size();
  return fclose(out) == 0 && ok;
}
