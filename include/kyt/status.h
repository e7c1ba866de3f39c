// Status codes, the status-trace hook, the failure-site convention and the
// assertion handler: the layer every other part of the runtime reports through.
#ifndef KYT_STATUS_H
#define KYT_STATUS_H

#include <stdint.h>

typedef int32_t KytStatus;

// Every named code, as an integer constant of type KytStatus.
enum : KytStatus {
#define KYT_CODE(name, value) name = (KytStatus)(value),
#include <kyt/kytcodes.inc>
#undef KYT_CODE
};

// The platform's generic failures used by a few operations.
enum : KytStatus {
  KYT_E_UNEXPECTED = (KytStatus)0x8000FFFF,
  KYT_E_FAIL = (KytStatus)0x80004005,
};

// Facilities (bits 16-30) and the sub-facilities of facility 4 (bits 12-15).
// The Windows headers define most facility names as macros of the same
// values; after them those names are theirs.
enum {
#ifndef FACILITY_NULL
  FACILITY_NULL = 0,
#endif
#ifndef FACILITY_RPC
  FACILITY_RPC = 1,
#endif
#ifndef FACILITY_DISPATCH
  FACILITY_DISPATCH = 2,
#endif
#ifndef FACILITY_STORAGE
  FACILITY_STORAGE = 3,
#endif
  FACILITY_KYT = 4,
#ifndef FACILITY_WINDOWS
  FACILITY_WINDOWS = 8,
#endif
#ifndef FACILITY_CONTROL
  FACILITY_CONTROL = 10,
#endif
};
enum {
  KYT_FACILITY__OLE = 0,
  KYT_FACILITY__CORE = 1,
  KYT_FACILITY__LEGACY = 2,
  KYT_FACILITY__ADI = 3,
  KYT_FACILITY__PRIVATE = 4,
};

inline bool KytFailed(KytStatus s) { return s < 0; }
inline int KytFacility(KytStatus s) { return (int)(((uint32_t)s >> 16) & 0x7FFF); }
inline int KytSubFacility(KytStatus s) { return (int)(((uint32_t)s >> 12) & 0xF); }
inline int KytCode(KytStatus s) { return (int)((uint32_t)s & 0xFFFF); }
inline int KytSubCode(KytStatus s) { return (int)((uint32_t)s & 0xFFF); }

// One entry of the table of named codes, in the order of kytcodes.inc.
struct KytCodeName {
  const char *name;
  KytStatus value;
};
extern const KytCodeName kytCodeNames[];
extern const int kytCodeNameCount;

extern "C" {
// Constant bytes of value 0 (see KYT_FAIL below); nothing may change them.
extern const unsigned char KytEliminateWarnings;
extern const unsigned char _KYTASSRT__BOMB_ALWAYS_FALSE;

// The status-trace hook: called once at every failure site, at every level a
// failure passes through. Keeps no state; returns its status unchanged.
KytStatus KytStatusTrace(KytStatus status, const char *file, int line);

// Assertion handler: returns nonzero when the user chose to continue,
// otherwise ends the process: at once, with no handler run (as OSabort), or
// for the Exit form with status 1 through the exit hook of base.h (OSexit,
// once the OS layer has a handler to run).
unsigned char KytAssertFailed(const char *file, int line);
unsigned char KytAssertFailedExit(const char *file, int line);
void KytAssertSetQuiet(unsigned char quiet);
unsigned char KytAssertGetQuiet(void);

// Diagnostic trace switch: true while the environment has VERBOSE (any value).
int KytVerbose(void);
}

// ---------------------------------------------------------------------------
// The failure-site convention. An operation declares its result and clean-up
// state with KYT_BEGIN, raises failures with KYT_FAIL / KYT_CHECK, and has one
// section introduced by KYT_CLEANUP; KYT_END returns the result.
//
//   KytStatus f(...) {
//     KYT_BEGIN;
//     KYT_CHECK(g(...));                       // a callee's failure
//     if (!p) KYT_FAIL(KYT__CORE_E_MEMORY);    // a failure of our own
//   KYT_CLEANUP:
//     KYT_CLEANUP_BODY {                       // runs at most once
//       if (KYT_FAILED_RESULT) { ...undo... }
//     }
//     KYT_END;
//   }
//
// A failure stores its code; a negative code goes to KytStatusTrace with the
// site's file and line; a failure inside the clean-up body sets the state to 2
// so the body never runs twice; then control continues at the clean-up section.
#define KYT_BEGIN                                                              \
  KytStatus kyt_result_ = 0;                                                   \
  int kyt_cleanup_ = 0
#define KYT_RESULT kyt_result_
#define KYT_FAILED_RESULT (kyt_result_ < 0)
#define KYT_FAIL(code)                                                         \
  do {                                                                         \
    if (KytEliminateWarnings) {                                                \
    } else {                                                                   \
      kyt_result_ = (code);                                                    \
      if (kyt_result_ < 0) KytStatusTrace(kyt_result_, __FILE__, __LINE__);    \
      if (kyt_cleanup_ != 0) kyt_cleanup_ = 2;                                 \
      goto kyt_cleanup_label_;                                                 \
    }                                                                          \
  } while (0)
// Runs expr; a negative status is a failure of this site too.
#define KYT_CHECK(expr)                                                        \
  do {                                                                         \
    KytStatus kyt_s_ = (expr);                                                 \
    if (kyt_s_ < 0) KYT_FAIL(kyt_s_);                                          \
  } while (0)
#define KYT_CLEANUP kyt_cleanup_label_
#define KYT_CLEANUP_BODY if (kyt_cleanup_ == 0 && (kyt_cleanup_ = 1))
#define KYT_END return kyt_result_

// Assertion sites: call the handler with this file and line when cond fails.
#define KYT_ASSERT(cond)                                                       \
  ((cond) ? (void)0 : (void)KytAssertFailed(__FILE__, __LINE__))
#define KYT_ASSERT_FAILED() ((void)KytAssertFailed(__FILE__, __LINE__))

#endif
