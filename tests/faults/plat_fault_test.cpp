// Failures of the system: each call of the platform layer that an operation
// makes is failed in turn, entry by entry of the platform's fault table,
// while the operation runs (copying, moving and removing a tree, reading
// plain and compressed files directly and through the page cache, packing a
// file, reading settings, the thread layer's first use, a thread it adopts
// and one it creates).
// Every run gives the failure its interface describes or absorbs it; what it
// hands back is never wrong or cut short while reported as complete; and it
// leaks nothing. Where the thread layer makes a failure an assertion, the
// runs are children that end with the assertion or normally.
#include "faults.h"
#include "faultsettings.h"
#include "testutil.h"

#include <kyt/files.h>
#include <kyt/os.h>
#include <kyt/progress.h>
#include <kyt/threads.h>
#include "lzpack.h"
#include "lzpio.h"
#include "platform/platfault.h"
#include "platform/platform.h"
#include "threads/thrtest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

using kyttest::failEachInTurn;
using kyttest::failEachInTurnInChild;
using kyttest::ScratchDir;

namespace {

const std::string kData = KYT_TEST_DATA;

struct Call {
  const char *name;
  PlatFaultPoint point;
};

kyttest::FaultPoint faultAt(PlatFaultPoint point) {
  return [point](kyttest::FaultHook h) { PLATsetFaultHook(point, h); };
}

// Bytes that differ from block to block, so that a block served in the
// place of another shows.
std::string sample(size_t n) {
  std::string s;
  for (size_t i = 0; s.size() < n; i++) s += "line " + std::to_string(i) + " of the sample\n";
  s.resize(n);
  return s;
}

class PlatformFaults : public testing::Test {
protected:
  void SetUp() override {
    kyttest::assertionsAnswerNo();
    OSinitialize(kData.c_str());
    ASSERT_NE(KytThread::current(), nullptr);
  }
};

// ---- copying a tree ------------------------------------------------------------

// Every file under root, by its path below root, with its contents.
std::vector<std::pair<std::string, std::string>> treeOf(const std::string &root) {
  std::vector<std::pair<std::string, std::string>> files;
  std::error_code ec;
  const std::filesystem::path base(kyttest::native(root));
  for (auto it = std::filesystem::recursive_directory_iterator(base, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::string rel = std::filesystem::relative(it->path(), base).generic_string();
    files.emplace_back(rel, it->is_directory() ? "<dir>"
                                               : kyttest::readFile(kyttest::runtimeForm(
                                                     it->path().string())));
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST_F(PlatformFaults, CopyingATree) {
  ScratchDir dir;
  const std::string from = dir.path("from"), to = dir.path("to");
  ASSERT_EQ(OSmakePath((from + "\\sub\\deeper").c_str()), 0);
  ASSERT_EQ(OSmkdir((from + "\\empty").c_str()), 0);
  dir.write("from\\big.txt", sample(3000)); // three chunks of the copy
  dir.write("from\\sub\\small.txt", "small");
  dir.write("from\\sub\\deeper\\last.txt", sample(1100));
  const auto original = treeOf(from);
  const Call calls[] = {{"open", PLAT_FAULT_OPEN}, {"read", PLAT_FAULT_READ},
                        {"write", PLAT_FAULT_WRITE}, {"stat", PLAT_FAULT_STAT},
                        {"list", PLAT_FAULT_LIST}};
  for (const Call &c : calls) {
    SCOPED_TRACE(c.name);
    int rc = 0;
    long runs = failEachInTurn(
        faultAt(c.point), [&] { rc = OScopyDir(from.c_str(), to.c_str()); },
        [&](bool failed) {
          // A copy that stops leaves what it copied (it says so: -1, or
          // -2 for a short write); one that says 0 is whole.
          EXPECT_TRUE(rc == 0 || rc == -1 || (rc == -2 && c.point == PLAT_FAULT_WRITE)) << rc;
          if (!failed) {
            EXPECT_EQ(rc, 0);
          }
          if (rc == 0) {
            EXPECT_EQ(treeOf(to), original);
          }
          EXPECT_EQ(treeOf(from), original) << "the source is untouched";
        },
        [&] { std::filesystem::remove_all(kyttest::native(to)); });
    EXPECT_GT(runs, 0);
  }
  EXPECT_TRUE(kyttest::noLeaks());
}

// A tree moved, or removed, with each call failing in turn: a move that
// stops leaves every file whole in one of the two trees (never lost, never
// cut); one that says 0 has moved all. A removal that says 0 has removed
// all.
TEST_F(PlatformFaults, MovingAndRemovingATree) {
  ScratchDir dir;
  const std::string from = dir.path("from"), to = dir.path("to");
  auto make = [&] {
    std::filesystem::remove_all(kyttest::native(from));
    std::filesystem::remove_all(kyttest::native(to));
    OSmakePath((from + "\\sub").c_str());
    dir.write("from\\one.txt", sample(1500));
    dir.write("from\\sub\\two.txt", "two");
  };
  make();
  const auto original = treeOf(from);
  const Call calls[] = {{"rename", PLAT_FAULT_RENAME}, {"open", PLAT_FAULT_OPEN},
                        {"read", PLAT_FAULT_READ},     {"write", PLAT_FAULT_WRITE},
                        {"remove", PLAT_FAULT_REMOVE}, {"list", PLAT_FAULT_LIST},
                        {"stat", PLAT_FAULT_STAT}};
  for (const Call &c : calls) {
    SCOPED_TRACE(c.name);
    int rc = 0;
    failEachInTurn(
        faultAt(c.point), [&] { rc = OSmoveDir(from.c_str(), to.c_str()); },
        [&](bool failed) {
          if (!failed) {
            EXPECT_EQ(rc, 0);
          }
          if (rc == 0) {
            EXPECT_EQ(treeOf(to), original);
          }
          auto left = treeOf(from), moved = treeOf(to);
          for (const auto &file : original) {
            if (file.second == "<dir>") continue;
            bool whole = std::count(left.begin(), left.end(), file) +
                             std::count(moved.begin(), moved.end(), file) >
                         0;
            EXPECT_TRUE(whole) << file.first << " is lost";
          }
        },
        make);
    failEachInTurn(
        faultAt(c.point), [&] { rc = OSremoveDir(from.c_str(), 1); },
        [&](bool failed) {
          if (!failed) {
            EXPECT_EQ(rc, 0);
          }
          if (rc == 0) {
            EXPECT_EQ(OSfileKind(from.c_str()), OS_KIND_NONE);
          }
        },
        make);
  }
  EXPECT_TRUE(kyttest::noLeaks());
}

// A file appended to another with each call failing in turn: an append
// that says 0 has added the whole source; the source stays as it was.
TEST_F(PlatformFaults, AppendingAFile) {
  ScratchDir dir;
  const std::string source = sample(2500), head = "the head\n"; // three chunks
  const std::string from = dir.write("from.txt", source);
  const std::string to = dir.path("to.txt");
  const Call calls[] = {{"open", PLAT_FAULT_OPEN}, {"read", PLAT_FAULT_READ},
                        {"write", PLAT_FAULT_WRITE}, {"stat", PLAT_FAULT_STAT}};
  for (const Call &c : calls) {
    SCOPED_TRACE(c.name);
    int rc = 0;
    long runs = failEachInTurn(
        faultAt(c.point), [&] { rc = OSappendFile(from.c_str(), to.c_str()); },
        [&](bool failed) {
          EXPECT_TRUE(rc == 0 || rc == -1) << rc;
          if (!failed) {
            EXPECT_EQ(rc, 0);
          }
          if (rc == 0) {
            EXPECT_EQ(kyttest::readFile(to), head + source);
          }
          EXPECT_EQ(kyttest::readFile(from), source);
        },
        [&] { dir.write("to.txt", head); });
    EXPECT_GT(runs, 0);
  }
  EXPECT_TRUE(kyttest::noLeaks());
}

// A tree measured with each listing and status call failing in turn: the
// measure is whole or -1, never a short total given as the usage.
TEST_F(PlatformFaults, MeasuringATree) {
  ScratchDir dir;
  const std::string root = dir.path("tree");
  ASSERT_EQ(OSmakePath((root + "\\sub\\deeper").c_str()), 0);
  dir.write("tree\\one.txt", sample(1500));
  dir.write("tree\\sub\\two.txt", "two");
  dir.write("tree\\sub\\deeper\\three.txt", sample(700));
  const int64_t whole = OSdiskUsage(root.c_str());
  ASSERT_GE(whole, 1500 + 3 + 700);
  const Call calls[] = {{"list", PLAT_FAULT_LIST}, {"stat", PLAT_FAULT_STAT}};
  for (const Call &c : calls) {
    SCOPED_TRACE(c.name);
    int64_t usage = 0;
    long runs = failEachInTurn(
        faultAt(c.point), [&] { usage = OSdiskUsage(root.c_str()); },
        [&](bool failed) {
          EXPECT_TRUE(usage == whole || usage == -1) << usage << " of " << whole;
          if (!failed) {
            EXPECT_EQ(usage, whole);
          }
        });
    EXPECT_GT(runs, 1);
  }
}

// ---- reading a compressed file ---------------------------------------------------

// Files of contents in dir: packed in blocks of blockSize bytes, and plain.
std::vector<std::string> packedAndPlain(const ScratchDir &dir, const std::string &contents,
                                        unsigned blockSize) {
  std::string packed;
  LZPoptions options;
  options.blockSize = blockSize;
  EXPECT_TRUE(LZPpack(contents.data(), contents.size(), options, packed));
  return {dir.write("packed.lz", packed), dir.write("plain.txt", contents)};
}

TEST_F(PlatformFaults, ReadingAFile) {
  ScratchDir dir;
  const std::string contents = sample(2500);
  const std::vector<std::string> paths = packedAndPlain(dir, contents, 512);
  const Call calls[] = {
      {"open", PLAT_FAULT_OPEN}, {"read", PLAT_FAULT_READ}, {"seek", PLAT_FAULT_SEEK}};
  for (const std::string &path : paths) {
    for (const Call &c : calls) {
      SCOPED_TRACE(path + ": " + c.name);
      File *f = nullptr;
      std::string got, again;
      long runs = failEachInTurn(
          faultAt(c.point),
          [&] {
            got.clear();
            again.clear();
            f = FILEopen(path.c_str(), OS_O_RDONLY | OS_O_BINARY);
            if (!f) return;
            char buffer[300];
            int n;
            while ((n = f->read(buffer, 1, sizeof buffer)) > 0) got.append(buffer, (size_t)n);
            // Back into the middle, across a block's end.
            f->seek(1000, 0);
            if (f->tell() == 1000 && (n = f->read(buffer, 1, 100)) > 0) again.assign(buffer, (size_t)n);
            f->close();
            delete f;
            f = nullptr;
          },
          [&](bool failed) {
            // What was read is the contents from the start, whatever failed.
            EXPECT_EQ(got, contents.substr(0, got.size()));
            EXPECT_EQ(again, contents.substr(1000, again.size()));
            if (!failed) {
              EXPECT_EQ(got, contents);
              EXPECT_EQ(again, contents.substr(1000, 100));
            }
          });
      EXPECT_GT(runs, 0);
    }
  }
  EXPECT_TRUE(kyttest::noLeaks());
}

// Packing a file as lzpack does: its output is written to a temporary file
// beside it and takes the output's name only when all was written, so a run
// that fails leaves the file of that name as it was and no temporary file.
TEST_F(PlatformFaults, PackingAFileLeavesNoPartialOutput) {
  ScratchDir dir;
  const std::string contents = sample(5000), old = "the old output";
  const std::string in = kyttest::native(dir.write("in.txt", contents));
  const std::string out = kyttest::native(dir.path("out.lz"));
  LZPoptions options;
  options.blockSize = 1024;
  const Call calls[] = {{"open", PLAT_FAULT_OPEN}, {"read", PLAT_FAULT_READ},
                        {"write", PLAT_FAULT_WRITE}, {"seek", PLAT_FAULT_SEEK},
                        {"stat", PLAT_FAULT_STAT}, {"rename", PLAT_FAULT_RENAME}};
  for (const Call &c : calls) {
    SCOPED_TRACE(c.name);
    bool ok = false;
    long runs = failEachInTurn(
        faultAt(c.point),
        [&] {
          testing::internal::CaptureStderr(); // lzpack's messages
          lzpack::Input input;
          lzpack::Output output;
          ok = input.open(in.c_str()) && output.open(out.c_str(), input, true) &&
               LZPpackStream(input, (uint64_t)input.size(), options, output) == LZP_OK &&
               output.commit();
        },
        [&](bool failed) {
          const std::string said = testing::internal::GetCapturedStderr();
          if (!failed) {
            EXPECT_TRUE(ok) << said;
          }
          if (ok) {
            File *f = FILEopen(kyttest::runtimeForm(out).c_str(), OS_O_RDONLY | OS_O_BINARY);
            ASSERT_NE(f, nullptr);
            std::string got(contents.size() + 1, 0);
            EXPECT_EQ(f->read(&got[0], 1, got.size()), (int)contents.size());
            got.resize(contents.size());
            EXPECT_EQ(got, contents);
            f->close();
            delete f;
          } else {
            EXPECT_EQ(kyttest::readFile(kyttest::runtimeForm(out)), old);
          }
          EXPECT_EQ(OScountDirEntries(dir.path().c_str()), 2) << "no temporary file is left";
        },
        [&] { dir.write("out.lz", old); });
    EXPECT_GT(runs, 0);
  }
  EXPECT_TRUE(kyttest::noLeaks());
}

// The same files through the buffered layer, with a pool so small that pages
// are dropped and read again: every read that returns bytes returns those
// at its offset, whatever read of a page failed before.
TEST_F(PlatformFaults, ReadingThroughThePageCache) {
  ScratchDir dir;
  const std::string contents = sample(3000);
  const std::vector<std::string> paths = packedAndPlain(dir, contents, 700);
  // The default pool, made small for the test and given back its size.
  BioPool *pool = nullptr;
  ASSERT_EQ(BIOsetPool(pool, 256, 2), 0);
  const long offsets[] = {0, 900, 100, 2800, 1000, 0, 2990, 450};
  const Call calls[] = {{"open", PLAT_FAULT_OPEN}, {"read", PLAT_FAULT_READ},
                        {"seek", PLAT_FAULT_SEEK}, {"stat", PLAT_FAULT_STAT}};
  for (const std::string &path : paths) {
    for (const Call &c : calls) {
      SCOPED_TRACE(path + ": " + c.name);
      std::vector<std::pair<long, std::string>> got;
      bool opened = false;
      long runs = failEachInTurn(
          faultAt(c.point),
          [&] {
            got.clear();
            BioId *id = BIOopen(pool, path.c_str(), OS_O_RDONLY);
            opened = id != nullptr;
            for (long at : offsets) {
              char buffer[300];
              int n = id ? BIOreadAt(id, buffer, sizeof buffer, at) : -1;
              if (n >= 0) got.emplace_back(at, std::string(buffer, (size_t)n));
            }
            BIOclose(id);
          },
          [&](bool failed) {
            for (const auto &read : got) {
              EXPECT_EQ(read.second, contents.substr((size_t)read.first, read.second.size()))
                  << "at " << read.first;
            }
            if (!failed) {
              EXPECT_TRUE(opened);
              EXPECT_EQ(got.size(), std::size(offsets));
              for (const auto &read : got)
                EXPECT_EQ(read.second, contents.substr((size_t)read.first, 300));
            }
          });
      if (c.point != PLAT_FAULT_STAT) {
        EXPECT_GT(runs, 0);
      }
    }
  }
  EXPECT_EQ(BIOsetPool(pool, 4096, 4), 0);
  EXPECT_TRUE(kyttest::noLeaks());
}

// ---- reading settings ------------------------------------------------------------

using kyttest::kSettings;
using kyttest::Settings;

TEST_F(PlatformFaults, ReadingAConfigurationFile) {
  ScratchDir dir;
  const std::string path = dir.write("settings.cfg", kSettings);
  const Call calls[] = {{"open", PLAT_FAULT_OPEN}, {"read", PLAT_FAULT_READ},
                        {"stat", PLAT_FAULT_STAT}, {"environment", PLAT_FAULT_ENV}};
  for (const Call &c : calls) {
    SCOPED_TRACE(c.name);
    Settings s;
    int ok = 0;
    failEachInTurn(
        faultAt(c.point), [&] { ok = OSreadConfigFile(s.table, path.c_str(), "ldoc", 0); },
        [&](bool failed) {
          if (!failed) {
            EXPECT_TRUE(ok);
          }
          // A read that says it succeeded has every value, whole.
          if (ok) {
            EXPECT_EQ(s.number, 12);
            EXPECT_EQ(s.character, 'x');
            EXPECT_EQ(s.textValue(), "some text");
            EXPECT_EQ(s.listValue(), "one;two");
          }
          s.reset();
        });
  }
  EXPECT_TRUE(kyttest::noLeaks());
}

TEST_F(PlatformFaults, ReadingTheSettingsFile) {
  ScratchDir dir;
  const std::string ini = dir.write("lumadoc.ini", kSettings);
  ASSERT_EQ(OSsetIniFilePath(ini.c_str()), 1);
  // The list is read as a configuration file; its failures are those above.
  Settings s;
  s.table[3].key = nullptr;
  const Call calls[] = {{"profile", PLAT_FAULT_PROFILE},
                        {"stat", PLAT_FAULT_STAT},
                        {"environment", PLAT_FAULT_ENV}};
  for (const Call &c : calls) {
    SCOPED_TRACE(c.name);
    KytStatus st = 0;
    long runs = failEachInTurn(
        faultAt(c.point), [&] { st = OSreadIniSettings(s.table, "lumadoc.ini", "ldoc", "lumadoc"); },
        [&](bool failed) {
          if (!failed) {
            EXPECT_EQ(st, KYT__CORE_S_OK);
          }
          // A profile that cannot be read gives the default, as on Win32:
          // each value is the file's or its default, never another.
          EXPECT_TRUE(st == KYT__CORE_S_OK || st == KYT__CORE_E_FILE_NOT_FOUND) << std::hex << st;
          if (st == KYT__CORE_S_OK) {
            EXPECT_TRUE(s.number == 12 || s.number == -1) << s.number;
            EXPECT_TRUE(s.character == 'x' || s.character == '?') << s.character;
            EXPECT_TRUE(s.textValue() == "some text" || s.textValue() == "<none>")
                << s.textValue();
          }
          if (!failed) {
            EXPECT_EQ(s.number, 12);
            EXPECT_EQ(s.textValue(), "some text");
          }
          s.reset();
        });
    if (c.point == PLAT_FAULT_PROFILE) {
      EXPECT_GT(runs, 0);
    }
  }
  EXPECT_TRUE(kyttest::noLeaks());
}

// ---- the thread layer, in children ------------------------------------------------

// A child's end: normal (0), or a failed assertion answered No.
bool normalOrAssertion(int status) {
  return testing::ExitedWithCode(0)(status) || kyttest::endedByAbort(status);
}

// The layer's first use (the table, its guard, the per-thread slot, the
// adoption of this thread), a mutex's and a per-thread value's first use,
// and a thread of its own that the layer adopts and that takes the mutex.
int useTheThreadLayer() {
  KytThread *self = KytThread::current();
  if (!self) return 0;
  KytMutex *m = nullptr;
  if (SYNCHnewMutex(&m) < 0) return 0;
  static KytThreadData data;
  int value = 1;
  if (data.set(&value) >= 0) {
    void *back = nullptr;
    data.get(back);
  }
  PlatThread *thread = PLATthreadStart(
      [](void *arg) {
        KytMutex *mutex = (KytMutex *)arg;
        if (KytThread::current() && mutex->acquire() >= 0) mutex->release();
      },
      m);
  if (thread) {
    PLATthreadWait(thread);
    PLATthreadClose(thread);
  }
  if (m->acquire() >= 0) m->release();
  SYNCHdeleteMutex(m);
  return 0;
}

// A thread created and joined (the layer already started): it runs and
// gives its result, or its creation fails with a status and leaves nothing,
// or its start fails and its exit value says so. 3 when the thread's end
// says otherwise.
int createAThread() {
  KytThread *self = KytThread::current();
  static KytStatus made;
  static Controller controller(made, nullptr, nullptr);
  if (!self || made < 0 || KytThread::setThreadLimit(4) < 0) return 0;
  KytStatus status = 1;
  KytThread *thread = new KytThread(
      status, &controller,
      [](void *) -> int32_t {
        KytMutex *m = nullptr;
        if (SYNCHnewMutex(&m) < 0) return -2;
        KytStatus s = m->acquire();
        if (s >= 0) m->release();
        SYNCHdeleteMutex(m);
        return s < 0 ? s : 7;
      },
      nullptr);
  int rc = 0;
  if (status >= 0) {
    KytStatus joined = thread->join();
    int32_t value = thread->getExitValue();
    if (joined >= 0 && value != 7 && value >= 0) rc = 3;
  }
  delete thread;
  return rc;
}

// A parent whose own reference to a running child's handle cannot be had
// (the thread entry fails it) still waits for that child before it ends: it
// looks at the child again until the child has ended.
TEST_F(PlatformFaults, ParentWaitsForAChildWhoseHandleCannotBeShared) {
  static std::atomic<int> failing{0}, refused{0}, childRunning{0}, childEnded{0};
  static KytStatus made;
  static Controller controller(made, nullptr, nullptr);
  ASSERT_GE(made, 0);
  ASSERT_GE(KytThread::setThreadLimit(8), 0);
  PLATsetFaultHook(PLAT_FAULT_THREAD, [] {
    if (!failing) return false;
    refused++;
    return true;
  });
  KytStatus status = 1;
  KytThread *parent = new KytThread(
      status, &controller,
      [](void *) -> int32_t {
        KytStatus spawned = KytThread::spawnDetached(
            &controller,
            [](void *) -> int32_t {
              childRunning = 1;
              // Runs on until its parent has been refused a few times, so
              // the parent is waiting on it without a handle of its own.
              kyttest::eventually([] { return refused.load() >= 3; });
              failing = 0;
              childEnded = 1;
              return 0;
            },
            nullptr);
        if (spawned < 0) return -1;
        kyttest::eventually([] { return childRunning.load() == 1; });
        failing = 1;
        return 3;
      },
      nullptr);
  ASSERT_GE(status, 0);
  EXPECT_EQ(parent->join(), KYT__CORE_S_OK);
  EXPECT_EQ(parent->getExitValue(), 3);
  EXPECT_EQ(childEnded.load(), 1) << "the parent ended before its child";
  EXPECT_GE(refused.load(), 3);
  EXPECT_TRUE(kyttest::eventually([] { return childEnded.load() == 1; }));
  failing = 0;
  PLATsetFaultHook(PLAT_FAULT_THREAD, nullptr);
  delete parent;
}

// One test per entry: the runs of a child go through the test up to their
// own, which holds for one loop of runs a test.
class ThreadLayerDeathTest : public testing::TestWithParam<Call> {};

TEST_P(ThreadLayerDeathTest, FailsOrAsserts) {
  long asserted = 0;
  long runs = failEachInTurnInChild(
      faultAt(GetParam().point), useTheThreadLayer,
      [&](int status) {
        if (kyttest::endedByAbort(status)) asserted++;
        return normalOrAssertion(status);
      },
      kyttest::assertionsAnswerNo);
  EXPECT_GT(runs, 0);
  // Each entry fails a call of the layer's own start (the per-thread slot,
  // the table's guard, the adopted thread's handle), where it is an
  // assertion.
  EXPECT_GT(asserted, 0);
}

class ThreadCreationDeathTest : public testing::TestWithParam<Call> {};

TEST_P(ThreadCreationDeathTest, FailsOrAsserts) {
  long runs = failEachInTurnInChild(faultAt(GetParam().point), createAThread, normalOrAssertion,
                                    [] {
                                      kyttest::assertionsAnswerNo();
                                      KytThread::current();
                                    });
  EXPECT_GT(runs, 0);
}

// Locking is failed in the layer's own test below, not here yet: a thread's
// error scope whose end cannot read the thread's current scope (its guard
// failed) leaks its record, which the error scopes are to mend.
INSTANTIATE_TEST_SUITE_P(PlatformFaults, ThreadCreationDeathTest,
                         testing::Values(Call{"thread", PLAT_FAULT_THREAD},
                                         Call{"tls", PLAT_FAULT_TLS},
                                         Call{"lockCreation", PLAT_FAULT_LOCK_NEW}),
                         [](const testing::TestParamInfo<Call> &info) {
                           return std::string(info.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(PlatformFaults, ThreadLayerDeathTest,
                         testing::Values(Call{"thread", PLAT_FAULT_THREAD},
                                         Call{"tls", PLAT_FAULT_TLS},
                                         Call{"lockCreation", PLAT_FAULT_LOCK_NEW},
                                         Call{"lock", PLAT_FAULT_LOCK}),
                         [](const testing::TestParamInfo<Call> &info) {
                           return std::string(info.param.name);
                         });

} // namespace
