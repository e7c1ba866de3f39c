// The fixed Huffman code: the codes the built-in frequencies give, the
// encoder's capacity rule, and both decoders on good, cut and corrupt input.
#include <kyt/errors.h>
#include <kyt/files.h>
#include <kyt/os.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// Records the numbers of the reports the calling thread makes.
class Reports {
public:
  Reports() {
    ERRgetThreadDisplay(nullptr, &savedFunction_, &savedData_);
    ERRsetThreadDisplay(
        nullptr,
        [](void *data, const char *, const char *, int number) {
          static_cast<std::vector<int> *>(data)->push_back(number);
        },
        &numbers);
  }
  ~Reports() { ERRsetThreadDisplay(nullptr, savedFunction_, savedData_); }
  std::vector<int> numbers;

private:
  ErrDisplayFunction savedFunction_ = nullptr;
  void *savedData_ = nullptr;
};

std::string bitString(const std::vector<unsigned char> &bytes, size_t count) {
  std::string s;
  for (size_t i = 0; i < count; i++) s += (bytes[i / 8] >> (7 - i % 8) & 1) ? '1' : '0';
  return s;
}

std::vector<unsigned char> encode(const std::string &text) {
  std::vector<unsigned char> out(text.size() * 3 + 8);
  int n = HUFFencode(text.c_str(), out.data(), (int)out.size());
  out.resize(n > 0 ? (size_t)n : 0);
  return out;
}

// Decodes with the length-checked form (or the plain walk); the text, or
// "<0>" when decoding gave 0.
std::string decode(const std::vector<unsigned char> &bits, bool checked = true,
                   int capacity = 0) {
  char *buffer = capacity ? (char *)OSalloc((size_t)capacity) : nullptr;
  int n = checked ? HUFFdecodeN(bits.data(), (int)bits.size(), &buffer, &capacity)
                  : HUFFdecode(bits.data(), &buffer, &capacity);
  std::string text = n > 0 ? std::string(buffer, (size_t)n - 1) : "<0>";
  if (n > 0) {
    EXPECT_EQ(buffer[n - 1], '\0');
  }
  EXPECT_LE(n, capacity);
  OSfree(buffer);
  return text;
}

// Text drawn from the bytes a markup text is made of, and now and then any
// byte but 0, so that long codes come up too.
std::string randomText(std::mt19937 &rng, size_t n) {
  static const char kCommon[] = "<p> the quick brown fox, jumps over; the LAZY dog.\n</p>";
  std::string s;
  for (size_t i = 0; i < n; i++)
    s += rng() % 8 ? kCommon[rng() % (sizeof kCommon - 1)] : (char)(1 + rng() % 255);
  return s;
}

} // namespace

TEST(Huffman, ListedCodes) {
  // A one-byte text is the byte's code, then the zero byte's (011110).
  const struct {
    unsigned char byte;
    const char *code;
  } rows[] = {{' ', "110"}, {'e', "000"}, {'a', "1000"}, {'t', "1010"}, {'\n', "100110"}};
  for (const auto &row : rows) {
    std::vector<unsigned char> bits = encode(std::string(1, (char)row.byte));
    std::string expected = std::string(row.code) + "011110";
    expected.resize((expected.size() + 7) / 8 * 8, '0');
    EXPECT_EQ(bitString(bits, bits.size() * 8), expected) << "byte " << (int)row.byte;
  }
  // Byte 1 has a 22-bit code: the zero byte's code follows at bit 22.
  std::vector<unsigned char> one = encode("\x01");
  ASSERT_EQ(one.size(), 4u);
  EXPECT_EQ(bitString(one, 32).substr(22), "0111100000");
}

TEST(Huffman, ShortTextsAndEveryByte) {
  EXPECT_EQ(encode("e"), (std::vector<unsigned char>{0x0F, 0x00}));
  EXPECT_EQ(encode(""), (std::vector<unsigned char>{0x78}));
  EXPECT_EQ(decode({0x0F, 0x00}), "e");
  EXPECT_EQ(decode({0x0F, 0x00}, false), "e");
  EXPECT_EQ(decode({0x78}), "");
  for (int c = 1; c < 256; c++) {
    std::string text = std::string(1, (char)c) + "x" + std::string(1, (char)c);
    EXPECT_EQ(decode(encode(text)), text) << c;
    EXPECT_EQ(decode(encode(text), false), text) << c;
  }
  EXPECT_EQ(HUFFencode(nullptr, nullptr, 10), 0);
  char *buffer = nullptr;
  int capacity = 0;
  EXPECT_EQ(HUFFdecode(nullptr, &buffer, &capacity), 0);
  EXPECT_EQ(HUFFdecodeN(nullptr, 4, &buffer, &capacity), 0);
}

// The table-driven decoder agrees with the bit-by-bit walk, whatever room
// the buffer starts with.
TEST(Huffman, LookupDecoderMatchesTreeWalk) {
  std::mt19937 rng(7);
  for (int round = 0; round < 300; round++) {
    std::string text = randomText(rng, rng() % 300);
    std::vector<unsigned char> bits = encode(text);
    int capacity = (int)(rng() % 8);
    EXPECT_EQ(decode(bits, true, capacity), text);
    EXPECT_EQ(decode(bits, false, capacity), text);
  }
  std::string big = randomText(rng, 200000);
  EXPECT_EQ(decode(encode(big)), big);
}

// The output never passes the capacity: one byte fits in a capacity of 1,
// a longer result needs one byte of room more than it uses; too little
// room reports 2138 and gives 0.
TEST(Huffman, EncoderCapacity) {
  struct Row {
    const char *text;
    int capacity;
    int result;
  } rows[] = {{"", 0, 0}, {"", 1, 1}, {"e", 1, 0}, {"e", 2, 0},
              {"e", 3, 2}, {"tea", 2, 0}, {"tea", 3, 0}, {"tea", 4, 3}};
  for (const Row &row : rows) {
    Reports reports;
    unsigned char out[8];
    memset(out, 0xAA, sizeof out);
    EXPECT_EQ(HUFFencode(row.text, out, row.capacity), row.result)
        << row.text << " " << row.capacity;
    EXPECT_EQ(out[row.capacity], 0xAA) << "wrote past the capacity";
    EXPECT_EQ(reports.numbers, row.result ? std::vector<int>{} : std::vector<int>{2138});
  }
  unsigned char out[1];
  EXPECT_EQ(HUFFencode("", out, 1), 1);
  EXPECT_EQ(out[0], 0x78);
}

// Cut or corrupt input ends with 0 through the length-checked form and
// never reads past its length (AddressSanitizer watches the heap copy).
TEST(Huffman, CutAndCorruptInput) {
  std::vector<unsigned char> bits = encode("<title>a heading</title>");
  for (size_t cut = 0; cut < bits.size(); cut++) {
    std::vector<unsigned char> part(bits.begin(), bits.begin() + (long)cut);
    Reports reports;
    EXPECT_EQ(decode(part), "<0>") << cut;
    EXPECT_TRUE(reports.numbers.empty());
  }
  // Bytes that decode to no zero byte: all 0 bits ("eee..."), all 1 bits,
  // and random bytes with any terminator cut off.
  std::mt19937 rng(3);
  for (int round = 0; round < 200; round++) {
    std::vector<unsigned char> noise(1 + rng() % 64);
    for (unsigned char &b : noise) b = round == 0 ? 0 : round == 1 ? 0xFF : (unsigned char)rng();
    std::string text = decode(noise);
    if (text != "<0>") {
      // A zero byte came out: then the walk agrees and it lies in the input.
      EXPECT_EQ(decode(noise, false), text);
    }
  }
  // Trailing bytes after the terminator are ignored.
  bits.push_back(0x55);
  EXPECT_EQ(decode(bits), "<title>a heading</title>");
}

// Output past 16 MiB is refused with the growth reports: the zero bits of
// 6 MiB decode to 16 Mi letters "e" before the terminator comes.
TEST(Huffman, DecodeGrowthIsCapped) {
  std::vector<unsigned char> bits((6u << 20) + 8, 0);
  std::vector<unsigned char> end = encode("");
  bits.insert(bits.end(), end.begin(), end.end());
  for (bool checked : {true, false}) {
    Reports reports;
    EXPECT_EQ(decode(bits, checked), "<0>");
    EXPECT_EQ(reports.numbers, (std::vector<int>{2137, 6500}));
  }
}

// Threads encode and decode at once in a fresh process, where the code is
// not built yet: the first builds it, the others wait for it or take it.
TEST(HuffmanDeathTest, ThreadsBuildAndShareTheCode) {
  GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh process
  EXPECT_EXIT(
      {
        std::vector<std::thread> threads;
        std::vector<int> failures(4, 0);
        for (int k = 0; k < 4; k++) {
          threads.emplace_back([k, &failures] {
            std::mt19937 rng((unsigned)k);
            for (int i = 0; i < 200; i++) {
              std::string text = randomText(rng, 50);
              std::vector<unsigned char> out(200);
              int n = HUFFencode(text.c_str(), out.data(), (int)out.size());
              char *buffer = nullptr;
              int capacity = 0;
              int m = HUFFdecodeN(out.data(), n, &buffer, &capacity);
              if (m != (int)text.size() + 1 || text != buffer) failures[(size_t)k]++;
              OSfree(buffer);
            }
          });
        }
        for (std::thread &t : threads) t.join();
        if (failures != std::vector<int>(4, 0)) fprintf(stderr, "FAILED: a round trip\n");
        // exit, not _Exit: at exit ThreadSanitizer makes the status 66 when
        // it saw a race.
        exit(failures == std::vector<int>(4, 0) ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
}
