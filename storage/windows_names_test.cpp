#include "storage/windows_names.h"

#include <gtest/gtest.h>

#include <string>

namespace welinor {
namespace {

TEST(WindowsNamesTest, TellsDeviceNamesFromFileNames) {
  struct Case {
    std::string path;
    bool device;
  };
  const Case cases[] = {
      {"CON", true},
      {"prn", true},
      {"Aux", true},
      {"NUL", true},
      {"COM1", true},
      {"com9", true},
      {"COM0", true},
      {"LPT1", true},
      {"lpt9", true},
      {"COM\xC2\xB9", true},  // COM¹
      {"LPT\xC2\xB2", true},  // LPT²
      {"lpt\xC2\xB3.dat", true},
      {"CONIN$", true},
      {"conout$", true},
      {"NUL.dat", true},
      {"COM1.dat", true},
      {"con.tar.gz", true},
      {"NUL ", true},
      {"NUL.", true},
      {"NUL . .", true},
      {"COM1 .dat", true},
      {"COM1:", true},
      {"C:\\Users\\ela\\COM1.dat", true},
      {"C:/Users/ela/nul", true},
      {"C:NUL", true},
      {"\\\\server\\share\\aux.dat", true},
      {"\\\\.\\COM1", true},
      {"\\\\?\\C:\\folder\\CON", true},
      {"\\\\.\\PhysicalDrive0", true},
      {"\\\\.\\C:", true},
      {"\\\\?\\GLOBALROOT\\Device\\Null", true},
      {"\\\\.\\pipe\\welinor", true},
      {"//./pipe/welinor", true},
      {"\\??\\C:", true},
      // Files.
      {"plik.dat", false},
      {"C:\\Users\\ela\\plik.dat", false},
      {"CONSOLE.dat", false},
      {"COM10", false},
      {"COM", false},
      {"LPT", false},
      {"NULL.dat", false},
      {"xNUL", false},
      {"a.NUL", false},
      {"COM\xC2\xB4", false},  // COM´: no superscript digit
      {"C:\\CON\\plik.dat", false},
      {"\\\\?\\C:\\folder\\plik.dat", false},
      {"\\\\.\\C:\\plik.dat", false},
      {"\\\\?\\UNC\\server\\share\\plik.dat", false},
      {"\\\\server\\share\\plik.dat", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NamesWindowsDevice(c.path), c.device) << c.path;
  }
}

// The device's refusal names the device; a component ending in a dot or a space,
// wherever it is in the path, is named with what ends it.
TEST(WindowsNamesTest, RefusalsSayWhatIsWrongForWhatWasAsked) {
  struct Case {
    std::string path;
    std::string refusal;  // for opening; empty: none
  };
  const std::string dropped = ", which Windows drops from names, so it cannot be opened";
  const Case cases[] = {
      {"CON", "CON is a device, not a file, so it cannot be opened"},
      {"C:\\Users\\ela\\nul", "nul is a device, not a file, so it cannot be opened"},
      {"C:\\Users\\ela\\Com1.dat",
       "Com1.dat names the device COM1, not a file, so it cannot be opened"},
      {"NUL.", "NUL. names the device NUL, not a file, so it cannot be opened"},
      {"conout$ .txt", "conout$ .txt names the device CONOUT$, not a file, so it cannot be opened"},
      {"\\\\.\\pipe\\welinor",
       "\\\\.\\pipe\\welinor names a device, not a file, so it cannot be opened"},
      {"kropka.", "'kropka.' ends in a dot" + dropped},
      {"spacja.dat ", "'spacja.dat ' ends in a space" + dropped},
      {"kropka.dat.", "'kropka.dat.' ends in a dot" + dropped},
      {"C:\\gra\\dane.\\poziom1.dat", "'dane.' ends in a dot" + dropped},
      {"C:/gra /poziom1.dat", "'gra ' ends in a space" + dropped},
      {"\\\\server\\share \\a.dat", "'share ' ends in a space" + dropped},
      {"\\\\.\\Z:\\gra\\kropka.", "'kropka.' ends in a dot" + dropped},
      {"C:kropka.", "'kropka.' ends in a dot" + dropped},
      {"...", "'...' ends in a dot" + dropped},
      {"a. .", "'a. .' ends in a dot" + dropped},
      // Files.
      {"plik.dat", ""},
      {".plik", ""},
      {"C:\\gra\\.\\..\\dane\\poziom1.dat", ""},
      {"..\\poziom1.dat", ""},
      {"C:.", ""},
      {"C:\\gra\\", ""},
      {"\\\\.\\Z:\\gra\\d.dat", ""},
      {"\\\\?\\C:\\folder\\plik.dat", ""},
      {"a b.dat", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WindowsNameRefusal(c.path, NameUse::Open), c.refusal) << c.path;
  }
  EXPECT_EQ(WindowsNameRefusal("COM1.dat", NameUse::New),
            "COM1.dat names the device COM1, not a file, so nothing can be saved under this name");
  EXPECT_EQ(WindowsNameRefusal("AUX", NameUse::Replace),
            "AUX is a device, not a file, so it cannot be replaced");
  EXPECT_EQ(WindowsNameRefusal("kropka.", NameUse::New),
            "'kropka.' ends in a dot, which Windows drops from names, so nothing can be saved "
            "under this name");
  EXPECT_EQ(WindowsNameRefusal("d\\kropka.", NameUse::Replace),
            "'kropka.' ends in a dot, which Windows drops from names, so it cannot be replaced");
}

TEST(WindowsNamesTest, EachComponentOfAPathIsMeasured) {
  const NameLimit limit{.bytes = 255, .utf16Units = 255};
  const std::string longest(255, 'a');
  EXPECT_TRUE(EachComponentFits("C:\\" + longest + "\\" + longest, limit));
  EXPECT_FALSE(EachComponentFits("C:\\" + longest + "a\\b.dat", limit));
  EXPECT_FALSE(EachComponentFits("C:/b/" + longest + "a", limit));
  EXPECT_FALSE(EachComponentFits(longest + "a", limit));
  EXPECT_TRUE(EachComponentFits("C:" + longest, limit));
  EXPECT_TRUE(EachComponentFits("", limit));
}

}  // namespace
}  // namespace welinor
