// Helpers of the message builder tests: a builder that records the entries
// it emits, and texts as u16string.
#ifndef KYT_TESTS_BUILDER_BUILDTEST_H
#define KYT_TESTS_BUILDER_BUILDTEST_H

#include <kyt/errbuild.h>

#include "pls/plstest.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace buildtest {

struct Emitted {
  std::u16string text;
  int32_t number;
  int32_t severity;
  bool operator==(const Emitted &o) const {
    return text == o.text && number == o.number && severity == o.severity;
  }
};

// Records what it emits (into a vector that may outlive it); onEmit runs
// for each entry before it is destroyed.
class Recorder : public KytErrorStream {
public:
  explicit Recorder(std::vector<Emitted> &out) : out_(out) {}
  Recorder(std::vector<Emitted> &out, std::ios &other, const char *encoding)
      : KytErrorStream(other, encoding), out_(out) {}
  std::function<void(KytErrorEntry *)> onEmit;

  KytStatus emitEntry(KytErrorEntry *entry) override {
    out_.push_back({entry->text, entry->number, entry->severity});
    EXPECT_EQ(entry->arguments.count(), 0u) << "arguments released before emission";
    EXPECT_EQ(entry->next, nullptr);
    if (onEmit) onEmit(entry);
    entry->remover(entry);
    return 0;
  }

private:
  std::vector<Emitted> &out_;
};

inline NamedArg arg(const char *name, const char *value) {
  return NamedArg(UnicodeString(name), UnicodeString(value));
}

inline std::vector<std::u16string> texts(const std::vector<Emitted> &v) {
  std::vector<std::u16string> out;
  for (const Emitted &e : v) out.push_back(e.text);
  return out;
}

} // namespace buildtest

#endif
