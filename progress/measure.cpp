// Measurements: one progress reading (a text, a count or a ratio) in its
// C-compatible rep, which says who answers for its resources.
#include "progint.h"

#include <kyt/base.h>

using kyt::detail::progressTrace;

namespace {

UnicodeString decimal(int32_t v) { return UnicodeString(v); }

// A String's text as it is shown; empty when there is none.
UnicodeString shown(const char *text) { return UnicodeString(text ? text : ""); }

} // namespace

Measurement::Measurement() : own_{Empty, {0}, 0, this, release}, rep_(&own_) {
  progressTrace("Measurement()");
}

Measurement::Measurement(const char *text) : own_{String, {0}, 0, this, release}, rep_(&own_) {
  // A null text, or one that cannot be copied, leaves the reading without
  // text (null).
  own_.value.text = kyt::detail::dupString(text);
  progressTrace("Measurement(String=&str;)", {NamedArg("str", shown(own_.value.text))});
}

Measurement::Measurement(int32_t count) : own_{Odometer, {count}, 0, this, release}, rep_(&own_) {
  progressTrace("Measurement(Odometer=&val;)", {NamedArg("val", decimal(count))});
}

Measurement::Measurement(int32_t n, int32_t m) : own_{Ratio, {n}, m, this, release}, rep_(&own_) {
  progressTrace("Measurement(Ratio &n;/&m;)",
                {NamedArg("n", decimal(n)), NamedArg("m", decimal(m))});
}

Measurement::~Measurement() {
  MeasurementRep &r = *rep_;
  progressTrace("Measurement::~Measurement(): deleting...");
  switch (r.kind) {
  case Odometer:
    progressTrace("<< Odometer=&val; >> ", {NamedArg("val", decimal(r.value.number))});
    break;
  case Ratio:
    progressTrace("<< Ratio &n;/&m; >>",
                  {NamedArg("n", decimal(r.value.number)), NamedArg("m", decimal(r.m))});
    break;
  case String: progressTrace("<< String=&str; >>", {NamedArg("str", shown(r.value.text))}); break;
  case Empty:
    // An empty measurement (a snapshot of a channel without reading) holds
    // nothing and goes silently.
    return;
  default:
    KYT_ASSERT_FAILED(); // a rep of no known kind: nothing is freed
    return;
  }
  if (r.owner != this && r.owner && r.release)
    r.release(r.owner);                            // the reading belongs to that owner
  else if (r.kind == String) OSfree(r.value.text); // its own text, or a copy's
}

void Measurement::release(Measurement *m) { delete m; }
