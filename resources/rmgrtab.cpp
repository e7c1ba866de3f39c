// Byte tables kept by the resource manager: length-prefixed binary blocks
// read from named resources.
#include "rmgrint.h"

extern "C" {

KytStatus RMGRgetBlobResource(const char *name, RmgrBlob **blobOut) {
  RmgrContext *context = _RMGRinitialize();
  RmgrModule *module = nullptr;
  KYT_BEGIN;
  KYT_ASSERT(blobOut != nullptr);
  _RMGRlock();
  if (!context || !blobOut) KYT_FAIL(KYT_E_UNEXPECTED);
  *blobOut = nullptr;
  KYT_CHECK(_RMGRopenResource(context, name, &module));
  *blobOut = _RMGRreadBlob(context);
  if (!*blobOut) KYT_FAIL(KYT_E_UNEXPECTED);
KYT_CLEANUP:
  _RMGRcloseResource(context);
  _RMGRunlock();
  KYT_END;
}

} // extern "C"
