// The core compiled for UTF-8 texts: character stepping, numbers, escaping
// and the settings file round trip.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

#include "bridge/files.h"
#include "host/codes.h"
#include "settings/settings_file.h"
#include "text/text.h"

namespace morvane {
namespace {

// Positions are 1-based byte offsets. In "中[", 中 takes bytes 1 to 3, so "[" is at 4. In "中[中[",
// the backward search finds the last "[" at byte 8.
TEST(Utf8Text, SearchesFindAsciiAfterEveryCharacterWidth) {
  // GBK stepping would skip the byte after an odd-length character.
  struct Case {
    const char* text;
    const char* pattern;
    int position;
  };
  const Case cases[] = {
      {"中[", "[", 4}, {"é]", "]", 3}, {"😀,", ",", 5}, {"a中b", "b", 5}, {"中中", "中", 1}, {"x\xe4\xb8", "\xb8", 3},
  };
  for (const Case& c : cases) EXPECT_EQ(FindText(c.text, c.pattern), c.position) << c.text;
  EXPECT_EQ(FindTextBackward("中[中[", "["), 8);
  // Two separators in a row give an empty piece between them.
  EXPECT_EQ(SplitText("甲*乙**丙", "*"), (std::vector<std::string>{"甲", "乙", "", "丙"}));
  EXPECT_EQ(ReplaceText("中]中]", "]", "#"), "中#中#");
  EXPECT_EQ(TextBetween("延迟3-5秒", "延迟", "-"), "3");
  // With false, the count ignores case, so "[zr:IMAGE" is the second of the two matches.
  EXPECT_EQ(CountOccurrences("中[ZR:image,urls=x]😀[zr:IMAGE]", "[ZR:image", false), 2);
}

// Full-width digits, signs and a leading full-width space read as their ASCII forms, and reading
// stops at the first other character ("5秒" gives 5). A text that does not start with a number
// ("秒5"), or an empty one, gives 0.
TEST(Utf8Text, NumbersFoldFullWidthForms) {
  struct Case {
    const char* text;
    int64_t value;
  };
  const Case cases[] = {{"１２３", 123}, {"　５秒", 5}, {"－７", -7}, {"＋8", 8}, {"5秒", 5}, {"秒5", 0}, {"\xef\xbc", 0}, {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(TextToInt(c.text), c.value) << c.text;
}

// The byte length of the first character. The empty text and each byte sequence listed after 😀
// give 0, since the function does not take any of them as one character.
TEST(Utf8Text, CharacterLengths) {
  struct Case {
    const char* text;
    size_t length;
  };
  const Case cases[] = {{"a", 1}, {"é", 2}, {"中", 3}, {"😀", 4}, {"\xc0\x80", 0}, {"\xe0\x80\x80", 0},
                        {"\xed\xa0\x80", 0}, {"\xf4\x90\x80\x80", 0}, {"\xe4\xb8", 0}, {"\x80", 0}, {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(Utf8CharLength(c.text), c.length) << c.text;
}

// Brackets, the comma and the ampersand become entities, and multi-byte characters pass unchanged.
// Unescaping undoes each entity once, so "&amp;#44;" becomes the literal "&#44;", not a comma.
TEST(Utf8Text, EscapingStepsBytes) {
  EXPECT_EQ(escapeText("中[é]😀,&", true), "中&#91;é&#93;😀&#44;&amp;");
  EXPECT_EQ(unescapeText("中&#91;é&#93;&amp;#44;"), "中[é]&#44;");
}

// Every text, including bad bytes, joined emoji, lone CR or LF and the literal marker "><br><",
// must encode to one line with no CR or LF. It must come through TrimProfileValue unchanged, so
// its edge spaces and quotes are protected, and it must decode back exactly.
TEST(Utf8Settings, EditValuesRoundTrip) {
  const std::string texts[] = {"中\r\n第二行", "中>\r\n<", "引号\"和#引号", " 前后空格 ", "'单引号'", "坏\xff字节\xe4",
                               "😀👨‍👩‍👧", "a\rb\nc\td", "><br><字面"};
  for (const std::string& text : texts) {
    const std::string stored = EncodeEditValue(text);
    EXPECT_EQ(stored.find_first_of("\r\n"), std::string::npos) << text;
    EXPECT_EQ(bridge::TrimProfileValue(stored), stored) << text;
    EXPECT_EQ(DecodeEditValue(stored), text) << stored;
  }
  // Valid characters go in as they are, so the file stays readable.
  EXPECT_EQ(EncodeEditValue("关注我们😀\r\n下一行"), "关注我们😀><br><下一行");
}

// Each run works in a temp directory named with the process id, which is removed afterwards. The
// file name is Chinese, so paths are not only ASCII.
class SettingsFileOnDisk : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("morvane-bridge-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path() const { return (dir_ / "配置.ini").string(); }
  std::filesystem::path dir_;
};

// The raw file is checked line by line. The 编辑框 section is there, CR LF is stored as "><br><", a
// switch is stored as 真, and the combo line ends with the chosen index 2 and its text. Loading
// into fresh settings then gives back each saved value.
TEST_F(SettingsFileOnDisk, SaveAndLoadThroughTheIniStore) {
  bridge::IniProfileStore store;
  Settings saved;
  saved.setText(TextField::watchGroups, "111\r\n222");
  saved.setText(TextField::tailAdvert, "关注我们😀 ");
  saved.setText(TextField::owner, "900");
  saved.setOn(SwitchField::anonymous, true);
  saved.setChoice(ChoiceField::forwardType, 2);
  // The path comes from a callback, here the temp file.
  SettingsFile out(saved, store, [this] { return path(); });
  ASSERT_TRUE(out.saveSettings());

  std::ifstream file(path());
  std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(content.find("[编辑框]\n"), std::string::npos);
  EXPECT_NE(content.find("编辑框_监控群=111><br><222\n"), std::string::npos);
  EXPECT_NE(content.find("选择框_群匿名=真\n"), std::string::npos);
  EXPECT_NE(content.find("组合框_类型=原文<|>0<||>图片<|>0<||>文字<|>0<||>2<|>文字\n"), std::string::npos);

  Settings loaded;
  SettingsFile in(loaded, store, [this] { return path(); });
  in.loadSettings();
  EXPECT_EQ(loaded.text(TextField::watchGroups), "111\r\n222");
  EXPECT_EQ(loaded.text(TextField::tailAdvert), "关注我们😀 ");
  EXPECT_EQ(loaded.text(TextField::pauseMin), "5");  // never stored: the default
  EXPECT_TRUE(loaded.isOn(SwitchField::anonymous));
  EXPECT_EQ(loaded.choice(ChoiceField::forwardType), 2);
}

// Reading rules: a ";" line is skipped, and spaces around "=" are trimmed. One pair of double or
// single quotes is removed, with the spaces inside kept. The first of two equal keys wins. A
// missing section or file reads as "". Writes replace a key, add a key to an existing section and
// add a new section, leaving other sections unchanged. Deleting an absent file still succeeds, and
// readFile then fails.
TEST_F(SettingsFileOnDisk, IniStoreReadsAsTheProfileFunctionsDo) {
  {
    std::ofstream file(path());
    file << "; comment\r\n[甲]\r\nk = \" quoted \" \r\nk=second\r\n[乙]\nk='x'\nempty=\n"
            "[甲]\nlate=1\n";
  }
  bridge::IniProfileStore store;
  EXPECT_EQ(store.readValue(path(), "甲", "k"), " quoted ");
  EXPECT_EQ(store.readValue(path(), "乙", "k"), "x");
  EXPECT_EQ(store.readValue(path(), "乙", "empty"), "");
  EXPECT_EQ(store.readValue(path(), "丙", "k"), "");
  EXPECT_EQ(store.readValue(path() + ".missing", "甲", "k"), "");

  ASSERT_TRUE(store.writeValue(path(), "乙", "k", "新"));
  ASSERT_TRUE(store.writeValue(path(), "乙", "added", "v"));
  ASSERT_TRUE(store.writeValue(path(), "丙", "k", "c"));
  EXPECT_EQ(store.readValue(path(), "乙", "k"), "新");
  EXPECT_EQ(store.readValue(path(), "乙", "added"), "v");
  EXPECT_EQ(store.readValue(path(), "丙", "k"), "c");
  EXPECT_EQ(store.readValue(path(), "甲", "k"), " quoted ");
  EXPECT_TRUE(store.deleteFile(path()));
  EXPECT_TRUE(store.deleteFile(path()));  // already gone
  EXPECT_FALSE(store.readFile(path()));
}

}  // namespace
}  // namespace morvane
