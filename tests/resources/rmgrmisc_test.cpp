// Reading an open resource: integers, blobs, the position and the header,
// over bytes in memory.
#include "rmgrtest.h"

#include <string.h>

using rmgrtest::RmgrTest;

namespace {

class RmgrReaderTest : public RmgrTest {
protected:
  // Points the cursor at bytes, as opening a resource does.
  RmgrContext *open(const std::string &bytes) {
    RmgrContext *context = _RMGRinitialize();
    data_ = bytes;
    context->cursor->start = context->cursor->current = (const unsigned char *)data_.data();
    context->cursor->end = context->cursor->start + data_.size();
    return context;
  }
  std::string data_;
};

TEST_F(RmgrReaderTest, BigEndianIntegersAndPosition) {
  RmgrContext *c = open(std::string("\x12\x34\x89\xab\xcd\xef\x01\x02\x03", 9));
  EXPECT_EQ(_RMGRread16(c), 0x1234);
  EXPECT_EQ(_RMGRread32(c), 0x89abcdefu);
  EXPECT_EQ(_RMGRtell(c), 6);
  EXPECT_EQ(_RMGRreadInteger(c, 3), 0x010203u);
  // Past the end: zeros, and the position stays at the end.
  EXPECT_EQ(_RMGRread16(c), 0);
  EXPECT_EQ(_RMGRtell(c), 9);
  _RMGRcloseResource(c);
  char buf[4] = "abc";
  EXPECT_EQ(_RMGRread(c, buf, 3), 0);
  EXPECT_EQ(memcmp(buf, "\0\0\0", 3), 0);
  EXPECT_EQ(_RMGRtell(c), 0);
}

TEST_F(RmgrReaderTest, Blobs) {
  RmgrContext *c = open(std::string("\0\0\0\3abc\0\0\0\7xy", 13));
  RmgrBlob *blob = _RMGRreadBlob(c);
  ASSERT_NE(blob, nullptr);
  EXPECT_EQ(blob->length, 3);
  EXPECT_EQ(memcmp(blob->data, "abc", 3), 0);
  EXPECT_EQ(_RMGRfreeBlob(blob), nullptr);
  EXPECT_EQ(_RMGRreadBlob(c), nullptr); // 7 bytes announced, 2 there
  EXPECT_EQ(_RMGRfreeBlob(nullptr), nullptr);

  // The largest block a 16-bit length holds is read whole; a larger one is
  // refused rather than cut.
  for (uint32_t n : {0xFFFFu, 0x10000u, 0x10001u}) {
    std::string bytes = {(char)(n >> 24), (char)(n >> 16), (char)(n >> 8), (char)n};
    c = open(bytes + std::string(n, 'z'));
    blob = _RMGRreadBlob(c);
    EXPECT_EQ(blob != nullptr, n <= 0xFFFF) << n;
    if (blob) {
      EXPECT_EQ(blob->length, n);
    }
    _RMGRfreeBlob(blob);
  }
}

TEST_F(RmgrReaderTest, BlobResources) {
  addLibrary("testres");
  RmgrBlob *blob = nullptr;
  EXPECT_EQ(RMGRgetBlobResource("BLOB", &blob), 0);
  ASSERT_NE(blob, nullptr);
  EXPECT_EQ(std::string((const char *)blob->data, blob->length), "hello");
  _RMGRfreeBlob(blob);
  EXPECT_EQ(RMGRgetBlobResource("NOSUCH", &blob), KYT_E_UNEXPECTED);
  EXPECT_EQ(RMGRgetBlobResource("TESTCAT", &blob), KYT_E_UNEXPECTED); // no block there
  EXPECT_EQ(blob, nullptr);
}

TEST_F(RmgrReaderTest, Headers) {
  struct Case {
    const char *bytes;
    KytStatus status;
    uint16_t version;
  } cases[] = {
      {"\x00\xdc\x00\x02\0\0\0\0", 0, 2},
      {"\x00\xdc\x00\x01\0\0\0\0", 0, 1},
      {"\x00\xdc\x00\x00\0\0\0\0", 0, 0},
      {"\x00\xdc\x00\x03\0\0\0\0", KYT_E_FAIL, 3},
      {"\x00\xdd\x00\x02\0\0\0\0", KYT_E_FAIL, 2},
  };
  for (const Case &k : cases) {
    RmgrContext *c = open(std::string(k.bytes, 8) + "rest");
    RmgrHeader h;
    EXPECT_EQ(_RMGRcheckHeader(c, &h), k.status) << k.version;
    EXPECT_EQ(h.version, k.version);
    EXPECT_EQ(_RMGRtell(c), 8);
  }
  RmgrHeader h;
  EXPECT_EQ(_RMGRcheckHeader(open(std::string("\x00\xdc\x00", 3)), &h), KYT_E_FAIL);
}

} // namespace
