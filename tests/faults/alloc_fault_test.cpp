// Allocation failures: each public entry point that allocates is run with
// each of its allocations failing in turn, until it runs through. Every run
// gives the failure its interface describes (or succeeds where the failure
// is absorbed), leaks nothing and crashes nowhere. Where a failure is an
// assertion (the first use of a runtime mutex, path templates, the error
// manager), the runs are children started afresh that end with the
// assertion or normally.
#include "faults.h"
#include "faultsettings.h"
#include "testutil.h"

#include <kyt/base.h>
#include <kyt/errors.h>
#include <kyt/files.h>
#include <kyt/memory.h>
#include <kyt/os.h>
#include <kyt/pathtmpl.h>
#include <kyt/resources.h>
#include <kyt/stp.h>
#include <kyt/threads.h>
#include <kyt/unicode.h>
#include "lzpack.h"
#include "resources/rmgrint.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

using kyttest::failEachInTurn;
using kyttest::failEachInTurnInChild;
using kyttest::ScratchDir;

namespace {

const kyttest::FaultPoint allocations = [](kyttest::FaultHook h) {
  kyt::detail::setAllocFaultHook(h);
};

const std::string kData = KYT_TEST_DATA;

// A run that must have failed at least once: the entry point allocates.
void expectSomeFailed(long runs) { EXPECT_GT(runs, 0) << "no allocation was failed"; }

// The runtime started (the thread layer, the OS layer with the test data),
// so that the runs fail the entry point's own allocations, not those of a
// first use that the children below cover. An assertion says where.
class AllocFaults : public testing::Test {
protected:
  void SetUp() override {
    kyttest::assertionsAnswerNo();
    OSinitialize(kData.c_str());
    ASSERT_NE(KytThread::current(), nullptr);
  }
};

TEST_F(AllocFaults, MemoryPool) {
  MemPoolHandle pool = nullptr;
  expectSomeFailed(failEachInTurn(
      allocations, [&] { pool = MFALcreatePool(); },
      [&](bool failed) {
        EXPECT_EQ(pool == nullptr, failed);
        if (pool) {
          EXPECT_NE(MFALalloc(pool, 100, 1), nullptr) << "a pool made is usable";
        }
        MFALdestroyPool(pool);
        pool = nullptr;
      }));
  EXPECT_TRUE(kyttest::noLeaks());
}

TEST_F(AllocFaults, Mutex) {
  KytMutex *m = nullptr;
  KytStatus s = 0;
  expectSomeFailed(failEachInTurn(
      allocations, [&] { s = SYNCHnewMutex(&m); },
      [&](bool failed) {
        if (failed) {
          // No memory for the object, or for the creation lock's record.
          EXPECT_TRUE(s == KYT__CORE_E_MEMORY || s == KYT__CORE_E_UNINITIALIZED) << std::hex << s;
          EXPECT_EQ(m, nullptr);
        } else {
          EXPECT_EQ(s, KYT__CORE_S_OK);
          EXPECT_NE(m, nullptr);
        }
        SYNCHdeleteMutex(m);
        m = nullptr;
      }));
  EXPECT_TRUE(kyttest::noLeaks());
}

TEST_F(AllocFaults, SymbolTableInsert) {
  SymbolTable *t = STPcreate(3);
  ASSERT_NE(t, nullptr);
  ASSERT_NE(STPinsert(t, "other", (void *)2), nullptr);
  const char *key = nullptr;
  // A key longer than a pool page: its copy needs a block of its own.
  const std::string longKey(5000, 'k');
  expectSomeFailed(failEachInTurn(
      allocations, [&] { key = STPinsert(t, longKey.c_str(), (void *)1); },
      [&](bool failed) {
        if (failed) {
          EXPECT_EQ(key, nullptr);
          EXPECT_EQ(STPlookup(t, longKey.c_str()), nullptr) << "nothing half inserted";
        } else {
          ASSERT_NE(key, nullptr);
          EXPECT_EQ(key, longKey);
          EXPECT_EQ(STPlookup(t, longKey.c_str()), (void *)1);
        }
        EXPECT_EQ(STPlookup(t, "other"), (void *)2) << "the table keeps what it held";
      }));
  STPdestroy(t);
  EXPECT_TRUE(kyttest::noLeaks());
}

TEST_F(AllocFaults, UnicodeCopies) {
  const UCChar text[] = {'t', 'e', 'x', 't', 0};
  struct Copy {
    const char *name;
    std::function<UCChar *()> make;
  };
  const Copy copies[] = {
      {"UCSTRdup", [&] { return UCSTRdup(text); }},
      {"UCSTRdupLatin1", [] { return UCSTRdupLatin1("text"); }},
  };
  for (const Copy &c : copies) {
    SCOPED_TRACE(c.name);
    UCChar *copy = nullptr;
    expectSomeFailed(failEachInTurn(
        allocations, [&] { copy = c.make(); },
        [&](bool failed) {
          if (failed) {
            EXPECT_EQ(copy, nullptr);
          } else {
            ASSERT_NE(copy, nullptr);
          }
          if (copy) {
            EXPECT_EQ(UCSTRcmp(copy, text), 0);
          }
          OSfree(copy);
          copy = nullptr;
        }));
  }
  EXPECT_TRUE(kyttest::noLeaks());
}

TEST_F(AllocFaults, FileOpen) {
  ScratchDir dir;
  std::string packed;
  LZPoptions options;
  options.blockSize = 64;
  ASSERT_TRUE(LZPpack("compressed contents", 19, options, packed));
  const std::string paths[] = {dir.write("plain.txt", "plain contents"),
                               dir.write("packed.lz", packed)};
  for (const std::string &path : paths) {
    SCOPED_TRACE(path);
    File *f = nullptr;
    expectSomeFailed(failEachInTurn(
        allocations, [&] { f = FILEopen(path.c_str(), OS_O_RDONLY | OS_O_BINARY); },
        [&](bool failed) {
          if (!failed) {
            ASSERT_NE(f, nullptr);
          }
          if (f) {
            char buffer[8] = {0};
            EXPECT_EQ(f->read(buffer, 1, 5), 5);
            f->close();
            delete f;
            f = nullptr;
          }
        }));
  }
  EXPECT_TRUE(kyttest::noLeaks());
}

TEST_F(AllocFaults, BufferedOpen) {
  ScratchDir dir;
  const std::string path = dir.write("data.txt", "line one\nline two\n");
  BioId *id = nullptr;
  expectSomeFailed(failEachInTurn(
      allocations, [&] { id = BIOopen(nullptr, path.c_str(), OS_O_RDONLY); },
      [&](bool failed) {
        if (!failed) {
          ASSERT_NE(id, nullptr);
        }
        if (id) {
          char line[32];
          EXPECT_EQ(BIOreadLine(id, line, sizeof line), 8);
        }
        BIOclose(id);
        id = nullptr;
      }));
  EXPECT_TRUE(kyttest::noLeaks());
}

using kyttest::kSettings;
using kyttest::Settings;

TEST_F(AllocFaults, ConfigFile) {
  ScratchDir dir;
  const std::string path = dir.write("settings.cfg", kSettings);
  Settings s;
  int ok = 0;
  expectSomeFailed(failEachInTurn(
      allocations, [&] { ok = OSreadConfigFile(s.table, path.c_str(), "ldoc", 0); },
      [&](bool failed) {
        if (!failed) {
          EXPECT_TRUE(ok);
          EXPECT_EQ(s.number, 12);
          EXPECT_STREQ((const char *)s.text, "some text");
          EXPECT_STREQ((const char *)s.list, "one;two");
        }
        s.reset();
      }));
  EXPECT_TRUE(kyttest::noLeaks());
}

TEST_F(AllocFaults, IniSettings) {
  ScratchDir dir;
  const std::string ini = dir.write("lumadoc.ini", kSettings);
  ASSERT_EQ(OSsetIniFilePath(ini.c_str()), 1);
  Settings s;
  KytStatus st = 0;
  expectSomeFailed(failEachInTurn(
      allocations, [&] { st = OSreadIniSettings(s.table, "lumadoc.ini", "ldoc", "lumadoc"); },
      [&](bool failed) {
        if (failed) {
          EXPECT_TRUE(st == KYT__CORE_S_OK || st == KYT__CORE_E_MEMORY) << std::hex << st;
        } else {
          EXPECT_EQ(st, KYT__CORE_S_OK);
          EXPECT_EQ(s.number, 12);
          EXPECT_STREQ((const char *)s.text, "some text");
        }
        s.reset();
      }));
  EXPECT_TRUE(kyttest::noLeaks());
}

// Groups live until the manager goes: each run starts with a fresh one.
TEST_F(AllocFaults, ResourceGroup) {
  RmgrGroup *group = nullptr;
  KytStatus st = 0;
  expectSomeFailed(failEachInTurn(
      allocations, [&] { st = RMGRgetGroup("pls", &group); },
      [&](bool failed) {
        if (failed && st < 0) {
          EXPECT_EQ(st, KYT_E_UNEXPECTED);
          EXPECT_EQ(group, nullptr);
        } else {
          EXPECT_EQ(st, KYT__CORE_S_OK);
          EXPECT_NE(group, nullptr);
        }
        RMGRreleaseGroup(group);
        group = nullptr;
      },
      [] {
        OSterminate();
        OSinitialize(kData.c_str());
        // The manager's mutex is made (its first use fails as an
        // assertion), the manager itself not yet.
        _RMGRlock();
        _RMGRunlock();
      }));
  OSterminate();
  EXPECT_TRUE(kyttest::noLeaks());
}

TEST_F(AllocFaults, HuffmanCode) {
  KytStatus st = 0;
  expectSomeFailed(failEachInTurn(
      allocations, [&] { st = HUFFinit(); },
      [&](bool failed) {
        if (!failed) {
          EXPECT_EQ(st, KYT__CORE_S_OK);
        }
        if (st == KYT__CORE_S_OK) {
          unsigned char out[32];
          EXPECT_GT(HUFFencode("abc", out, sizeof out), 0);
        }
      }));
  EXPECT_TRUE(kyttest::noLeaks());
}

// ---- first uses, in children ----------------------------------------------------

// A child's end: normal (0), or a failed assertion answered No.
bool normalOrAssertion(int status) {
  return testing::ExitedWithCode(0)(status) || kyttest::endedByAbort(status);
}

TEST(AllocFaultsDeathTest, Initialize) {
  expectSomeFailed(failEachInTurnInChild(
      allocations,
      [] {
        OSinitialize(kData.c_str());
        return 0;
      },
      normalOrAssertion, kyttest::assertionsAnswerNo));
}

TEST(AllocFaultsDeathTest, PathTemplates) {
  expectSomeFailed(failEachInTurnInChild(
      allocations,
      [] {
        PATHinitialize();
        char buffer[PATH_BUFFER_SIZE];
        PATHformat(buffer, 0);
        return 0;
      },
      normalOrAssertion,
      [] {
        kyttest::assertionsAnswerNo();
        OSinitialize(kData.c_str());
      }));
}

TEST(AllocFaultsDeathTest, ErrorMessage) {
  expectSomeFailed(failEachInTurnInChild(
      allocations,
      [] {
        ERRmessage(nullptr, 8000, "huffman tree");
        return 0;
      },
      normalOrAssertion, kyttest::assertionsAnswerNo));
}

} // namespace
