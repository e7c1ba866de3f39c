// Reading the open resource: bytes, big-endian integers, length-prefixed
// blobs, the position, and the check of the 8-byte resource header. Every
// read stays inside the resource: what lies past its end reads as zeros.
#include "rmgrint.h"

#include <kyt/os.h>

#include <string.h>

namespace {

size_t remaining(const RmgrCursor *cursor) {
  if (!cursor || !cursor->current || cursor->current >= cursor->end) return 0;
  return (size_t)(cursor->end - cursor->current);
}

} // namespace

extern "C" {

KytStatus _RMGRread(RmgrContext *context, void *buffer, size_t n) {
  RmgrCursor *cursor = context ? context->cursor : nullptr;
  size_t have = remaining(cursor);
  size_t take = n < have ? n : have;
  if (take) {
    memcpy(buffer, cursor->current, take);
    cursor->current += take;
  }
  if (n > take) memset((unsigned char *)buffer + take, 0, n - take);
  return 0;
}

uint32_t _RMGRreadInteger(RmgrContext *context, int n) {
  uint32_t value = 0;
  for (int i = 0; i < n; i++) {
    unsigned char byte;
    _RMGRread(context, &byte, 1);
    value = (value << 8) | byte;
  }
  return value;
}

uint16_t _RMGRread16(RmgrContext *context) { return (uint16_t)_RMGRreadInteger(context, 2); }

uint32_t _RMGRread32(RmgrContext *context) { return _RMGRreadInteger(context, 4); }

RmgrBlob *_RMGRreadBlob(RmgrContext *context) {
  uint32_t length = _RMGRread32(context);
  // A length running past the resource is corrupt data, not a block; one
  // that the 16-bit length of a blob cannot hold would be cut short.
  if (length > remaining(context ? context->cursor : nullptr) || length > UINT16_MAX) return nullptr;
  RmgrBlob *blob = (RmgrBlob *)OScalloc(sizeof(RmgrBlob));
  if (!blob) return nullptr;
  blob->data = (unsigned char *)OSalloc(length ? length : 1);
  if (!blob->data) return _RMGRfreeBlob(blob);
  _RMGRread(context, blob->data, length);
  blob->length = (uint16_t)length;
  return blob;
}

RmgrBlob *_RMGRfreeBlob(RmgrBlob *blob) {
  if (blob) {
    OSfree(blob->data);
    OSfree(blob);
  }
  return nullptr;
}

long _RMGRtell(RmgrContext *context) {
  RmgrCursor *cursor = context ? context->cursor : nullptr;
  if (!cursor || !cursor->current) return 0;
  return (long)(cursor->current - cursor->start);
}

KytStatus _RMGRcheckHeader(RmgrContext *context, RmgrHeader *header) {
  // A resource shorter than a header is as corrupt as a wrong magic.
  bool complete = remaining(context ? context->cursor : nullptr) >= RMGR_HEADER_SIZE;
  KYT_BEGIN;
  header->magic = _RMGRread16(context);
  header->version = _RMGRread16(context);
  header->reserved1 = _RMGRread16(context);
  header->reserved2 = _RMGRread16(context);
  if (!complete || header->magic != RMGR_MAGIC || header->version > RMGR_VERSION) {
    _RMGRlog(context, "HEADER CORRUPT.");
    _RMGRlog(context, "magic == %x, should be %x", header->magic, RMGR_MAGIC);
    KYT_FAIL(KYT_E_FAIL);
  }
  if (header->version != RMGR_VERSION) {
    _RMGRlog(context, "WARNING: RMGR resources not built with latest resforge.");
    _RMGRlog(context, "built with resforge version: %d, running rmgr version: %d.",
             header->version, RMGR_VERSION);
  }
  KYT_ASSERT(_RMGRtell(context) == RMGR_HEADER_SIZE);
KYT_CLEANUP:
  KYT_END;
}

KytStatus _RMGRcloseResource(RmgrContext *context) {
  if (context) {
    context->openResource = nullptr;
    if (context->cursor) {
      context->cursor->current = nullptr;
      context->cursor->end = nullptr;
    }
  }
  return 0;
}

} // extern "C"
