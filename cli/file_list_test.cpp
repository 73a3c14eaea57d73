#include "cli/file_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace welinor::cli {
namespace {

TEST(FileListTest, PatternsMatchAsAShellMatchesNames) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  const Case cases[] = {
      {"*.dat", "a.dat", true},
      {"*.dat", ".dat", true},
      {"*.dat", "a.dat.txt", false},
      {"a?.dat", "ab.dat", true},
      {"a?.dat", "a.dat", false},
      {"*", "", true},
      {"*a*b*", "xxaybzz", true},
      {"*a*b*", "xxbyazz", false},
      {"level*.DAT", "level1.dat", true},
      {"a**b", "ab", true},
      {"?", "", false},
      {"x", "X", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchesPattern(c.pattern, c.name, true), c.matches) << c.pattern << " " << c.name;
  EXPECT_FALSE(MatchesPattern("*.DAT", "a.dat", false));
}

TEST(FileListTest, AFolderStandsForItsElementFilesAndAPatternForWhatItMatches) {
  welinor::test::TempDir dir;
  const auto file = [&](const std::string& name) {
    welinor::test::WriteBytes(dir.File(name), {});
    return dir.File(name);
  };
  std::filesystem::create_directories(dir.Path() / "levels" / "old");
  file("levels/b.dat");
  file("levels/old/A.DAT");
  const std::string b = (dir.Path() / "levels" / "b.dat").string();
  const std::string a = (dir.Path() / "levels" / "old" / "A.DAT").string();
  file("levels/notes.txt");
  const std::string x = file("x1.dat");
  const std::string y = file("x2.dat");
  file(".x3.dat");
  const std::string levels = dir.File("levels");
  const std::string pattern = dir.File("x?.dat");
  const std::string none = dir.File("z*.dat");

  EXPECT_EQ(ExpandFiles({"-", levels, pattern, none}, false),
            (std::vector<std::string>{"-", b, a, pattern, none}));
  EXPECT_EQ(ExpandFiles({pattern, none}, true), (std::vector<std::string>{x, y, none}));
  std::filesystem::create_directories(dir.Path() / "bare");
  EXPECT_EQ(ExpandFiles({dir.File("bare")}, false), std::vector<std::string>{dir.File("bare")});
}

}  // namespace
}  // namespace welinor::cli
