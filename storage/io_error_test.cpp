#include "storage/io_error.h"

#include <gtest/gtest.h>

#include <string>

namespace welinor {
namespace {

TEST(MessageWithFullStopTest, AddsAFullStopAfterLettersAndDigitsOnly) {
  struct Case {
    std::string message;
    std::string shown;
  };
  const Case cases[] = {
      {"File not found", "File not found."},
      {"I/O error 28", "I/O error 28."},
      {"'x' is not a valid integer value", "'x' is not a valid integer value."},
      {"Done.", "Done."},
      {"Stop!", "Stop!"},
      {"trailing ", "trailing "},
      {"a,", "a,"},
      {"a-", "a-"},
      {"a/", "a/."},
      {"quoted'", "quoted'"},
      {"B\xB3\xB9", "B\xB3\xB9."},
      {"", ""},
  };
  for (const auto& [message, shown] : cases) EXPECT_EQ(MessageWithFullStop(message), shown);
}

}  // namespace
}  // namespace welinor
