// Widget tests run without a display: the offscreen platform unless QT_QPA_PLATFORM says otherwise
// (gtest_discover_tests runs this binary at build time, outside ctest's environment).
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
