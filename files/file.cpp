// File objects on the OS layer, and FILEopen, which tells compressed files
// from plain ones by their first four bytes.
#include <kyt/files.h>

#include <kyt/os.h>

#include <errno.h>
#include <limits.h>
#include <string.h>

#include <new>

const unsigned char FILE_COMPRESSED_MAGIC[4] = {0x0B, 0x0C, 0x0C, 0x0B};

namespace {

char *copyPath(const char *path) {
  if (!path || !*path) {
    KYT_ASSERT_FAILED();
    path = "";
  }
  return kyt::detail::dupString(path);
}

// size x count as an OS transfer length; the OS layer moves at most INT_MAX.
unsigned transferLength(size_t size, size_t count) {
  if (count != 0 && size > (size_t)INT_MAX / count) return INT_MAX;
  return (unsigned)(size * count);
}

} // namespace

File::File(const char *path) : path_(copyPath(path)), descriptor_(-1) {}

File::File(const char *path, int descriptor) : path_(copyPath(path)), descriptor_(descriptor) {}

File::~File() {
  if (descriptor_ >= 0) {
    KYT_ASSERT_FAILED();
    OSclose(descriptor_);
  }
  OSfree(path_);
}

bool PlainFile::open(int flags) {
  if (isOpen()) {
    KYT_ASSERT_FAILED();
    return false;
  }
  descriptor_ = path_ ? OSopen(path_, flags) : -1;
  return descriptor_ >= 0;
}

int PlainFile::close() {
  KYT_ASSERT(isOpen());
  if (isOpen()) OSclose(descriptor_);
  descriptor_ = -1;
  return 1;
}

int PlainFile::read(void *buffer, size_t size, size_t count) {
  if (!isOpen()) {
    KYT_ASSERT_FAILED();
    return -1;
  }
  return OSread(descriptor_, buffer, transferLength(size, count));
}

int PlainFile::write(const void *buffer, size_t size, size_t count) {
  if (!isOpen()) {
    KYT_ASSERT_FAILED();
    return -1;
  }
  return OSwrite(descriptor_, buffer, transferLength(size, count));
}

long PlainFile::seek(long offset, int whence) {
  if (!isOpen()) {
    KYT_ASSERT_FAILED();
    return -1;
  }
  return OSlseek(descriptor_, offset, whence);
}

long PlainFile::tell() {
  if (!isOpen()) {
    KYT_ASSERT_FAILED();
    return -1;
  }
  return OSlseek(descriptor_, 0, 1);
}

File *FILEopen(const char *path, int flags) {
  if (!path) {
    KYT_ASSERT_FAILED();
    return nullptr;
  }
  int fd = OSopen(path, flags);
  if (fd < 0) return nullptr;
  File *file;
  unsigned char magic[4];
  int got = 0;
  if (flags & (OS_O_CREAT | OS_O_TRUNC)) {
    file = kyt::detail::newObject<PlainFile>(path, fd);
  } else if ((got = OSread(fd, magic, 4)) == 4 &&
             memcmp(magic, FILE_COMPRESSED_MAGIC, 4) == 0) {
    // The format is binary: a descriptor that translates line ends (and
    // stops at a Ctrl-Z) would garble the blocks, so such a one is reopened
    // without translation, as CompressedFile::open does.
    if (!(flags & OS_O_BINARY)) {
      OSclose(fd);
      fd = OSopen(path, (flags & ~OS_O_TEXT) | OS_O_BINARY);
      if (fd < 0) return nullptr;
      if (OSlseek(fd, 4, 0) != 4) {
        OSclose(fd);
        errno = EINVAL;
        return nullptr;
      }
    }
    CompressedFile *c = kyt::detail::newObject<CompressedFile>(path, fd);
    if (c && !c->headerValid()) {
      c->close();
      delete c;
      errno = EINVAL;
      return nullptr;
    }
    file = c;
  } else {
    // A file whose first bytes cannot be read, or that cannot go back to
    // its start, is not served as plain: its contents would come out
    // compressed or cut.
    if (got < 0 || OSlseek(fd, 0, 0) != 0) {
      int error = errno;
      OSclose(fd);
      errno = error;
      return nullptr;
    }
    file = kyt::detail::newObject<PlainFile>(path, fd);
  }
  if (!file) {
    OSclose(fd);
    errno = ENOMEM;
  }
  return file;
}
