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

}  // namespace
}  // namespace welinor
