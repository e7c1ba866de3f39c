// The main of every test program: assertion boxes are off (a failed
// assertion ends the process without a question), then GoogleTest runs.
#include <kyt/status.h>

#include <gtest/gtest.h>

int main(int argc, char **argv) {
  KytAssertSetQuiet(1);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
