// The resources a posix module carries: the table resforge generates from the
// resource sources, with the same bytes windres puts into a Win32 module.
// The program links its table; a resource library exports one under the
// same name.
#ifndef KYT_PLATFORM_POSIX_PLATRESTABLE_H
#define KYT_PLATFORM_POSIX_PLATRESTABLE_H

#include <stdint.h>

// A named resource: its type ("USER") and its bytes.
struct PlatResUser {
  const char *name; // upper case, as windres stores it
  const char *type;
  const unsigned char *data;
  uint32_t size;
};

// A string-table entry (ids ascending).
struct PlatResString {
  uint16_t id;
  uint16_t length;
  const char *text;
};

enum : uint32_t { PLAT_RES_TABLE_MAGIC = 0x4B595452 }; // "KYTR"

struct PlatResTable {
  uint32_t magic;
  const PlatResUser *users;
  uint32_t userCount;
  const PlatResString *strings;
  uint32_t stringCount;
};

extern "C" const PlatResTable kytResourceTable;

#endif
