#include "cli/json.h"

#include <gtest/gtest.h>

#include <string>

namespace welinor::cli {
namespace {

TEST(JsonTest, StringsEscapeWhatJsonAndTerminalsNeed) {
  struct Case {
    std::string text;
    std::string json;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain.dat", R"("plain.dat")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"C:\\gry\\a.dat", R"("C:\\gry\\a.dat")"},
      {"a\nb\tc\rd\be\ff", R"("a\nb\tc\rd\be\ff")"},
      {std::string("nul\0end", 7), R"("nul\u0000end")"},
      {"\x1b[31mred\x7f", R"("\u001b[31mred\u007f")"},
      {"/", R"("/")"},
      // C1 controls, U+0080 to U+009F, and the first character past them.
      {"\u0080|\u009B[31m|\u009F|\u00A0", "\"\\u0080|\\u009b[31m|\\u009f|\u00A0\""},
      {"Zażółć \u20AC \U0001F600", "\"Zażółć \u20AC \U0001F600\""},
      // Not UTF-8: a stray continuation byte, a lone lead byte, an overlong "/",
      // a surrogate, a code point past U+10FFFF, a sequence cut short at the end.
      {"a\x80z", "\"a\uFFFDz\""},
      {"\xC4z", "\"\uFFFDz\""},
      {"\xC0\xAF", "\"\uFFFD\uFFFD\""},
      {"\xED\xA0\x80", "\"\uFFFD\uFFFD\uFFFD\""},
      {"\xF4\x90\x80\x80", "\"\uFFFD\uFFFD\uFFFD\uFFFD\""},
      {"\xE2\x82", "\"\uFFFD\uFFFD\""},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonString(c.text), c.json) << c.json;
}

TEST(JsonTest, FileNamesThatAreNotUtf8BecomeTheirBytes) {
  struct Case {
    std::string name;
    std::string json;
  };
  const Case cases[] = {
      {"gra.dat", R"({"file":"gra.dat"})"},
      {"ą \"x\".dat", R"({"file":"ą \"x\".dat"})"},
      {"\x1b.dat", R"({"file":"\u001b.dat"})"},
      {"c1-\u009b31m.dat", R"({"file":"c1-\u009b31m.dat"})"},
      // "ą.dat" written in Windows-1250: B9 is no UTF-8.
      {"\xB9.dat", R"({"file":[185,46,100,97,116]})"},
      {"\xED\xA0\x80", R"({"file":[237,160,128]})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(JsonObject().FileName("file", c.name).Line(), c.json + "\n") << c.json;
}

TEST(JsonTest, ObjectsKeepTheirMembersInOrderOnOneLine) {
  EXPECT_EQ(JsonObject().Line(), "{}\n");
  EXPECT_EQ(JsonObject()
                .Text("a", "x")
                .Number("b", std::int64_t{-999})
                .Number("c", std::uint64_t{18446744073709551615u})
                .Null("d")
                .Bool("e", true)
                .Bool("f", false)
                .Line(),
            R"({"a":"x","b":-999,"c":18446744073709551615,"d":null,"e":true,"f":false})"
            "\n");
}

TEST(JsonTest, InfoAndKeyFits) {
  InfoFigures figures{"f.dat", 3080, 3, 5, std::nullopt, 0, 0};
  EXPECT_EQ(InfoJson(figures), R"({"file":"f.dat","size":3080,"elements":3,"trailing_bytes":5,)"
                               R"("key":null,"intact":null,"shown_whole":null})"
                               "\n");
  figures.key = -12;
  figures.intact = 2;
  figures.shownWhole = 1;
  EXPECT_EQ(InfoJson(figures), R"({"file":"f.dat","size":3080,"elements":3,"trailing_bytes":5,)"
                               R"("key":-12,"intact":2,"shown_whole":1})"
                               "\n");
  EXPECT_EQ(KeyFitJson("f.dat", KeyScore{5926, 3, 3070}, 4, true),
            R"({"file":"f.dat","key":5926,"intact":3,"elements":4,"zero_fill":3070,)"
            R"("certain":true})"
            "\n");
  CheckFigures check{"f.dat", std::nullopt, false, 0, 0, {}, 3, false};
  EXPECT_EQ(CheckJson(check),
            R"({"file":"f.dat","key":null,"certain":false,"elements":0,"intact":0,)"
            R"("not_intact":[],"trailing_bytes":3,"ok":false})"
            "\n");
  check = {"f.dat", 17, true, 3, 1, {0, 2}, 0, false};
  EXPECT_EQ(CheckJson(check), R"({"file":"f.dat","key":17,"certain":true,"elements":3,"intact":1,)"
                              R"("not_intact":[0,2],"trailing_bytes":0,"ok":false})"
                              "\n");
}

}  // namespace
}  // namespace welinor::cli
