// The fixed Huffman code: a tree built once per process from a built-in
// table of byte frequencies, with its tie-breaks reproduced exactly so that
// every program encodes and decodes alike. Decoding without a length walks
// the tree a bit at a time; decoding with one first looks up 11 bits at
// once, which give up to three whole codes, and walks the tree only below
// them for the longer codes.
#include <kyt/files.h>

#include <kyt/errors.h>
#include <kyt/os.h>
#include <kyt/threads.h>

#include <string.h>

#include <atomic>

namespace {

const int kLeaves = 256;
const int kNodes = 511;
const int kRoot = 510;
const int kLookupBits = 11;
const size_t kMaxOutput = 16u << 20;

// Plain text with angle-bracket markup; every other byte counts 1.
const struct {
  unsigned char byte;
  uint32_t count;
} kFrequencies[] = {
    {0, 20000},   {10, 21800},  {32, 186767}, {33, 3},      {34, 3702},   {35, 104},
    {36, 7},      {37, 11},     {38, 119},    {39, 1338},   {40, 1285},   {41, 1324},
    {42, 14},     {43, 15},     {44, 13432},  {45, 2517},   {46, 12089},  {47, 7939},
    {48, 781},    {49, 6147},   {50, 1558},   {51, 917},    {52, 641},    {53, 731},
    {54, 769},    {55, 787},    {56, 2159},   {57, 1554},   {58, 1040},   {59, 444},
    {60, 15647},  {61, 593},    {62, 15647},  {63, 204},    {65, 3087},   {66, 1948},
    {67, 4115},   {68, 2224},   {69, 5446},   {70, 2493},   {71, 1138},   {72, 1572},
    {73, 5387},   {74, 437},    {75, 577},    {76, 1645},   {77, 2393},   {78, 2394},
    {79, 1758},   {80, 8259},   {81, 136},    {82, 2102},   {83, 6010},   {84, 5822},
    {85, 724},    {86, 535},    {87, 1940},   {88, 119},    {89, 432},    {90, 39},
    {91, 775},    {93, 775},    {95, 3},      {97, 78842},  {98, 12948},  {99, 37179},
    {100, 36882}, {101, 127352}, {102, 20461}, {103, 16262}, {104, 43332}, {105, 73115},
    {106, 1517},  {107, 7836},  {108, 40221}, {109, 25893}, {110, 76585}, {111, 77584},
    {112, 23274}, {113, 1056},  {114, 62455}, {115, 63878}, {116, 96058}, {117, 25596},
    {118, 9424},  {119, 13834}, {120, 4374},  {121, 15294}, {122, 1064},  {124, 2},
};

struct HuffNode {
  int16_t parent;   // -1 for none
  int16_t child[2]; // taken on a 0 and on a 1 bit; -1 in leaves
  uint32_t weight;  // in leaves, after the build, the byte value
};

// One entry of the lookup table, for the next 11 bits of input: count (1 to
// 3) whole codes, their bytes (bits 0-23) and the bits they take; or, with
// count 0, the node the 11 bits lead to (bits 0-15), from which the tree
// walk goes on. Bits 24-27 hold the bits taken, 28-29 the count, 30 whether
// the last byte is the zero byte.
typedef uint32_t LookupEntry;
unsigned entryTaken(LookupEntry e) { return e >> 24 & 15; }
unsigned entryCount(LookupEntry e) { return e >> 28 & 3; }
bool entryEnds(LookupEntry e) { return e >> 30 & 1; }

struct HuffTables {
  HuffNode nodes[kNodes];
  uint32_t codes[kLeaves]; // left-aligned
  unsigned char lengths[kLeaves];
  LookupEntry lookup[1 << kLookupBits];
};

KytMutex buildMutex;
std::atomic<HuffTables *> built{nullptr};

void freeTables(void) { OSfree(built.exchange(nullptr, std::memory_order_acq_rel)); }

// Each new node takes the two lightest parentless nodes, found in one pass
// in node order: a lighter one replaces the first (which is dropped, not
// moved to second), else it may replace the second; equal weights never do.
void buildTree(HuffNode *nodes) {
  for (int i = 0; i < kNodes; i++) nodes[i] = {-1, {-1, -1}, i < kLeaves ? 1u : 0u};
  for (const auto &f : kFrequencies) nodes[f.byte].weight = f.count;
  for (int i = kLeaves; i < kNodes; i++) {
    int first = -1, second = -1;
    for (int j = 0; j < i; j++) {
      if (nodes[j].parent >= 0) continue;
      if (first < 0 || nodes[j].weight < nodes[first].weight)
        first = j;
      else if (second < 0 || nodes[j].weight < nodes[second].weight)
        second = j;
    }
    nodes[i].child[0] = (int16_t)first;
    nodes[i].child[1] = (int16_t)second;
    nodes[i].weight = nodes[first].weight + nodes[second].weight;
    nodes[first].parent = nodes[second].parent = (int16_t)i;
  }
  for (int i = 0; i < kLeaves; i++) nodes[i].weight = (uint32_t)i;
}

void buildCodes(HuffTables *t) {
  for (int byte = 0; byte < kLeaves; byte++) {
    uint32_t code = 0;
    int length = 0;
    for (int n = byte; n != kRoot; n = t->nodes[n].parent, length++)
      if (t->nodes[t->nodes[n].parent].child[1] == n) code |= 1u << length;
    t->codes[byte] = code << (32 - length);
    t->lengths[byte] = (unsigned char)length;
  }
}

void buildLookup(HuffTables *t) {
  for (unsigned pattern = 0; pattern < (1u << kLookupBits); pattern++) {
    uint32_t bytes = 0;
    int node = kRoot, count = 0, taken = 0;
    bool ends = false;
    for (int k = 0; k < kLookupBits && count < 3 && !ends; k++) {
      node = t->nodes[node].child[pattern >> (kLookupBits - 1 - k) & 1];
      if (node < kLeaves) {
        bytes |= (uint32_t)node << (8 * count++);
        taken = k + 1;
        ends = node == 0;
        node = kRoot;
      }
    }
    if (count == 0) {
      bytes = (uint32_t)node;
      taken = kLookupBits;
    }
    t->lookup[pattern] = bytes | (uint32_t)taken << 24 | (uint32_t)count << 28 | (uint32_t)ends << 30;
  }
}

const HuffTables *tables() {
  if (HUFFinit() < 0) return nullptr;
  return built.load(std::memory_order_acquire);
}

// The tables for a decoding call, or null when it decodes nothing.
const HuffTables *decodeTables(const unsigned char *bits, char **buffer, int *capacity) {
  if (!bits) return nullptr;
  if (!buffer || !capacity) {
    KYT_ASSERT_FAILED();
    return nullptr;
  }
  return tables();
}

// The caller's output buffer, grown to twice its capacity and one byte,
// up to kMaxOutput.
class Output {
public:
  Output(char **buffer, int *capacity)
      : buffer_(buffer), capacity_(capacity),
        room_(*buffer && *capacity > 0 ? (size_t)*capacity : 0) {}
  char *data() const { return *buffer_; }
  size_t room() const { return room_; }
  // Makes the buffer larger; false after reporting that it cannot grow.
  bool grow() {
    size_t size = room_ * 2 + 1;
    if (size > kMaxOutput) size = kMaxOutput;
    char *grown = nullptr;
    if (size > room_) grown = (char *)(*buffer_ ? OSrealloc(*buffer_, size) : OSalloc(size));
    if (!grown) {
      ERRmessage(nullptr, 2137);
      ERRmessage(nullptr, 6500);
      return false;
    }
    *buffer_ = grown;
    room_ = size;
    *capacity_ = (int)size;
    return true;
  }

private:
  char **buffer_;
  int *capacity_;
  size_t room_;
};

// The next byte of a bit-by-bit walk from node over the bits of window
// (left-aligned), which loses the bits taken.
int walk(const HuffNode *nodes, int node, uint64_t &window, int &have) {
  while (node >= kLeaves) {
    node = nodes[node].child[window >> 63];
    window <<= 1;
    have--;
  }
  return node;
}

// Eight bytes, the first the most significant.
uint64_t load64(const unsigned char *p) {
  uint64_t v;
  memcpy(&v, p, sizeof v);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v;
}

} // namespace

extern "C" {

KytStatus HUFFinit(void) {
  if (built.load(std::memory_order_acquire)) return 0;
  KYT_BEGIN;
  HuffTables *t = nullptr;
  kyt::detail::RuntimeLockHold hold(buildMutex);
  KYT_CHECK(hold.status());
  if (!built.load(std::memory_order_relaxed)) {
    t = (HuffTables *)OScalloc(sizeof *t);
    if (!t) KYT_FAIL(KYT__CORE_E_MEMORY);
    buildTree(t->nodes);
    buildCodes(t);
    buildLookup(t);
    built.store(t, std::memory_order_release);
    OSaddExitHandler(freeTables);
  }
KYT_CLEANUP:
  KYT_CLEANUP_BODY {
    if (KYT_FAILED_RESULT) ERRmessage(nullptr, 8000, "huffman tree");
  }
  KYT_END;
}

int HUFFencode(const char *text, unsigned char *out, int capacity) {
  if (!text) return 0;
  const HuffTables *t = tables();
  if (!t) return 0;
  // A byte past the first is started only while one more would still fit.
  size_t limit = capacity == 1 ? 1 : capacity > 1 ? (size_t)capacity - 1 : 0;
  if (!out) limit = 0;
  uint64_t pending = 0; // the low `bits` bits are not yet written
  int bits = 0;
  size_t used = 0;
  for (const unsigned char *p = (const unsigned char *)text;; p++) {
    int length = t->lengths[*p];
    pending = pending << length | t->codes[*p] >> (32 - length);
    bits += length;
    for (; bits >= 8; bits -= 8) {
      if (used == limit) goto full;
      out[used++] = (unsigned char)(pending >> (bits - 8));
    }
    if (*p == 0) break;
  }
  if (bits > 0) {
    if (used == limit) goto full;
    out[used++] = (unsigned char)(pending << (8 - bits));
  }
  return (int)used;
full:
  ERRmessage(nullptr, 2138);
  return 0;
}

int HUFFdecode(const unsigned char *bits, char **bufferInOut, int *capacityInOut) {
  const HuffTables *t = decodeTables(bits, bufferInOut, capacityInOut);
  if (!t) return 0;
  Output out(bufferInOut, capacityInOut);
  unsigned mask = 0x80;
  for (size_t n = 0;;) {
    int node = kRoot;
    while (node >= kLeaves) {
      node = t->nodes[node].child[(*bits & mask) != 0];
      mask >>= 1;
      if (mask == 0) {
        mask = 0x80;
        bits++;
      }
    }
    if (n == out.room() && !out.grow()) return 0;
    out.data()[n++] = (char)node;
    if (node == 0) return (int)n;
  }
}

int HUFFdecodeN(const unsigned char *bits, int bitsLength, char **bufferInOut,
                int *capacityInOut) {
  const HuffTables *t = bitsLength >= 0 ? decodeTables(bits, bufferInOut, capacityInOut) : nullptr;
  if (!t) return 0;
  Output out(bufferInOut, capacityInOut);
  const size_t length = (size_t)bitsLength;
  const uint64_t totalBits = (uint64_t)length * 8;
  const LookupEntry *lookup = t->lookup;
  char *dst = out.data();
  size_t room = out.room(), n = 0;
  // The window holds `have` bits, left-aligned; bytes [0, in) have been
  // loaded into it (past the end of the input as zeros), so in * 8 - have
  // bits are taken. A lookup may read past the end: once the zeros are in,
  // what was taken is checked against the length after each step.
  uint64_t window = 0;
  int have = 0;
  size_t in = 0;
  auto pastEnd = [&] { return in > length && (uint64_t)in * 8 - (uint64_t)have > totalBits; };
  // One lookup (needs 3 bytes of room); true after the zero byte.
  auto step = [&] {
    LookupEntry e = lookup[window >> (64 - kLookupBits)];
    unsigned taken = entryTaken(e), count = entryCount(e);
    window <<= taken;
    have -= (int)taken;
    if (count == 0) {
      int byte = walk(t->nodes, (int)(e & 0xFFFF), window, have);
      dst[n++] = (char)byte;
      return byte == 0;
    }
    dst[n] = (char)e;
    dst[n + 1] = (char)(e >> 8);
    dst[n + 2] = (char)(e >> 16);
    n += count;
    return entryEnds(e);
  };
  for (;;) {
    if (in + 8 <= length) {
      window |= load64(bits + in) >> have;
      in += (size_t)(63 - have) >> 3;
      have |= 56;
    } else {
      for (; have <= 56; have += 8, in++)
        window |= (uint64_t)(in < length ? bits[in] : 0) << (56 - have);
    }
    // With at least 56 bits in the window, two steps of at most 22 bits.
    if (room - n >= 6) {
      bool ended = step();
      if (pastEnd()) return 0;
      if (ended) return (int)n;
      ended = step();
      if (pastEnd()) return 0;
      if (ended) return (int)n;
    } else if (room < kMaxOutput || n == room) {
      if (!out.grow()) return 0;
      dst = out.data();
      room = out.room();
    } else {
      // At the largest buffer: a byte at a time.
      int byte = walk(t->nodes, kRoot, window, have);
      dst[n++] = (char)byte;
      if (pastEnd()) return 0;
      if (byte == 0) return (int)n;
    }
  }
}

} // extern "C"
