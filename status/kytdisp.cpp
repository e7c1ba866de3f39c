// The status display: the names of a status code, or its severity,
// facility, sub-facility and number, as messages of the resource group "kyt".
#include "errint.h"

#include <kyt/resources.h>

#include <string.h>

namespace {

// Texts of the group "kyt" by index.
enum {
  kStatusText = 0, // "KytStatus: %s"
  kException = 1,
  kSuccess = 2,
  kUnknownFacility = 12,
  kFirstSubFacility = 13, // KYT_FACILITY__OLE; 18 for the unnamed ones
  kUnknownSubFacility = 18,
  kFirstName = 19, // one text per name of the table of codes, in its order
};

enum { kBufferSize = 256 }; // of the text of an unnamed code

int facilityText(int facility) {
  switch (facility) {
  case FACILITY_NULL: return 8;
  case FACILITY_RPC: return 5;
  case FACILITY_DISPATCH: return 10;
  case FACILITY_STORAGE: return 4;
  case FACILITY_KYT: return 11;
  case FACILITY_WINDOWS: return 3;
  case FACILITY_CONTROL: return 7;
  default: return kUnknownFacility;
  }
}

int subFacilityText(int sub) {
  return sub <= KYT_FACILITY__PRIVATE ? kFirstSubFacility + sub : kUnknownSubFacility;
}

// Appends text index of group to buffer (kBufferSize bytes, length in use).
KytStatus appendText(RmgrGroup *group, int index, char *buffer, size_t &length) {
  KYT_BEGIN;
  char *text = nullptr;
  KYT_CHECK(RMGRdupString(group, index, &text));
  if (!text || !*text) KYT_FAIL(KYT__CORE_E_MEMORY);
  length += kyt::detail::copyCut(buffer + length, text, kBufferSize - length);
KYT_CLEANUP:
  KYT_CLEANUP_BODY { RMGRfreeString(text); }
  KYT_END;
}

} // namespace

extern "C" void KytDisplayStatus(KytStatus status) {
  KYT_BEGIN;
  RmgrGroup *group = nullptr;
  char buffer[kBufferSize];
  size_t length = 0;
  bool named = false;
  KYT_CHECK(RMGRgetGroup("kyt", &group));
  for (int i = 0; i < kytCodeNameCount; i++) {
    if (kytCodeNames[i].value != status) continue;
    named = true;
    KYT_CHECK(ERRresourceReport(ERR_SEV_MESSAGE, group, kFirstName + i));
  }
  if (!named) {
    KYT_CHECK(RMGRgetString(group, status < 0 ? kException : kSuccess, buffer, sizeof buffer));
    length = strlen(buffer);
    if (!length) KYT_FAIL(KYT__CORE_E_MEMORY);
    KYT_CHECK(appendText(group, facilityText(KytFacility(status)), buffer, length));
    if (KytFacility(status) == FACILITY_KYT)
      KYT_CHECK(appendText(group, subFacilityText(KytSubFacility(status)), buffer, length));
    _ERRformat(buffer + length, sizeof buffer - length, "%d", KytSubCode(status));
    ERRresourceReport(ERR_SEV_MESSAGE, group, kStatusText, buffer);
  }
  RMGRreleaseGroup(group);
KYT_CLEANUP:
  KYT_CLEANUP_BODY {
    if (KYT_FAILED_RESULT)
      ERRprintf(nullptr, 2000, "KytDisplayStatus: Exception while attempting to display status %ld",
                (long)status);
  }
  // The display returns nothing; its failures are traced and reported above.
  (void)KYT_RESULT;
}
