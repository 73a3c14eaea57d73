#pragma once

#include "tests/support/test_only.h"

// The one main() of the window tests. Before the application starts it points HOME,
// XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_CACHE_HOME at fresh empty folders, so that
// nothing Qt or the windows keep reaches the user's own and a test can check that
// nothing was written; then it runs the test object that the test file names with
//
//   WELINOR_WINDOW_TEST_MAIN(SomeTest)
//
// A static SomeTest::initMain(), as QTEST_MAIN knows it, runs before the application.

#include <QObject>
#include <QString>
#include <memory>

namespace welinor::test {

// Where HOME and XDG_CONFIG_HOME point during the run.
QString UserHome();
QString UserConfigHome();

// Defined by WELINOR_WINDOW_TEST_MAIN.
void PrepareWindowTest();
std::unique_ptr<QObject> MakeWindowTest();

template <typename Test>
void CallInitMain() {
  if constexpr (requires { Test::initMain(); }) Test::initMain();
}

}  // namespace welinor::test

#define WELINOR_WINDOW_TEST_MAIN(Test)                                             \
  void welinor::test::PrepareWindowTest() { welinor::test::CallInitMain<Test>(); } \
  std::unique_ptr<QObject> welinor::test::MakeWindowTest() { return std::make_unique<Test>(); }
