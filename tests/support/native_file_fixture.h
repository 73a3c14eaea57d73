#pragma once

// The fixture of the file layer's tests, shared by the tests of the file and of its
// replacement so that they stay one suite.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "storage/io_error.h"
#include "tests/support/test_support.h"

namespace welinor::test {

// What a failure says, as both programs show it; "no failure" when there was none.
inline std::string FailureOf(const std::function<void()>& work) {
  try {
    work();
  } catch (const IoError& error) {
    return MessageWithFullStop(error.what());
  } catch (const ReplacementRefused& error) {
    return error.what();
  }
  return "no failure";
}

class NativeFileTest : public ::testing::Test {
 protected:
  // Names in the folder other than `except`, to tell that no temporary was left.
  std::vector<std::string> Others(const std::string& except = {}) const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
      const std::string name = Utf8Path(entry.path().filename());
      if (name != except) names.push_back(name);
    }
    return names;
  }

  TempDir dir;
};

}  // namespace welinor::test
