// What a Windows user receives: the DLL's file properties as Explorer reads
// them, and the example publisher file as the plug-in reads it.
//   release_tests --dll=<com.tavrel.dll> --files=<folder of the packaged texts>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "settings/publisher_win32.h"
#include "win32_support.h"

namespace {

// Set from --dll= by main before RUN_ALL_TESTS, so every fixture reads it; the path is narrow GBK
// text and is widened before each version API call.
std::string g_dll;
std::string g_files;

// Each test gets its own copy of the DLL's version block, read fresh in SetUp. Pointers that
// VerQueryValueW returns point into block_, so they live only as long as the fixture.
class VersionResource : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::wstring path = morvane::win32::WideFromGbk(g_dll);
    DWORD ignored = 0;
    // A size of 0 means the file has no version resource or could not be read; the ASSERT below
    // stops the test before any query runs on an empty block.
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_NE(size, 0u) << "no version resource in " << g_dll << " (error " << ::GetLastError() << ")";
    block_.resize(size);
    ASSERT_TRUE(::GetFileVersionInfoW(path.c_str(), 0, size, block_.data()));
  }

  // The string of a StringFileInfo table, or a marker when it is missing.
  std::wstring value(const wchar_t* table, const wchar_t* name) {
    // The table name is language plus code page in hex, so ("080404b0", "ProductName") gives the
    // key \StringFileInfo\080404b0\ProductName.
    const std::wstring key = std::wstring(L"\\StringFileInfo\\") + table + L"\\" + name;
    void* text = nullptr;
    UINT length = 0;
    // A failed lookup and a null pointer both give the marker. A missing string then shows its key
    // in the failure output and cannot compare equal to an empty expected value.
    if (!::VerQueryValueW(block_.data(), key.c_str(), &text, &length) || text == nullptr)
      return L"<missing " + key + L">";
    // Built from the zero-terminated text; the returned length is not used.
    return std::wstring(static_cast<const wchar_t*>(text));
  }

  std::vector<unsigned char> block_;
};

TEST_F(VersionResource, FixedPartCarriesTheProjectVersion) {
  void* data = nullptr;
  UINT length = 0;
  // The root key "\\" yields the VS_FIXEDFILEINFO structure.
  ASSERT_TRUE(::VerQueryValueW(block_.data(), L"\\", &data, &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(data);
  // This is the fixed signature of that structure; any other value means the block did not parse
  // as fixed file info.
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // The high word holds major and the low word minor, so version 1.4 packs to 0x00010004. The LS
  // word holds patch in its high half and 0 in its low half, so the fourth version part must be
  // zero.
  EXPECT_EQ(fixed->dwFileVersionMS, DWORD(MORVANE_VERSION_MAJOR << 16 | MORVANE_VERSION_MINOR));
  EXPECT_EQ(fixed->dwFileVersionLS, DWORD(MORVANE_VERSION_PATCH << 16));
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
  EXPECT_EQ(fixed->dwFileType, DWORD(VFT_DLL));
  EXPECT_EQ(fixed->dwFileFlags & VS_FF_DEBUG, 0u);
}

TEST_F(VersionResource, ChineseAndEnglishTablesAreListedAsUnicode) {
  void* data = nullptr;
  UINT length = 0;
  ASSERT_TRUE(::VerQueryValueW(block_.data(), L"\\VarFileInfo\\Translation", &data, &length));
  // Translation is an array of (language, code page) WORD pairs; 8 bytes means exactly two tables
  // are listed.
  ASSERT_EQ(length, 8u);
  const auto* pairs = static_cast<const WORD*>(data);
  // 0x0804 is Chinese (Simplified), 0x0409 is English (US) and 1200 is the Unicode code page. 1200
  // is 0x04b0, which matches the table names "080404b0" and "040904b0" used below.
  EXPECT_EQ(pairs[0], 0x0804);
  EXPECT_EQ(pairs[1], 1200);
  EXPECT_EQ(pairs[2], 0x0409);
  EXPECT_EQ(pairs[3], 1200);
}

TEST_F(VersionResource, StringsReadBackInBothLanguages) {
  // The empty L"" joins with the macro's narrow literal, so the whole expression becomes one wide
  // literal.
  const std::wstring version = L"" MORVANE_VERSION_TEXT;
  struct Row {
    const wchar_t* table;
    const wchar_t* name;
    std::wstring expected;
  } rows[] = {
      {L"080404b0", L"ProductName", L"Morvane机器人"},
      {L"080404b0", L"FileDescription", L"多功能Morvane机器人插件"},
      {L"080404b0", L"FileVersion", version},
      {L"080404b0", L"ProductVersion", version},
      {L"080404b0", L"LegalCopyright", L"版权所有 (C) " MORVANE_COPYRIGHT_YEAR_TEXT L" Tavrel"},
      {L"080404b0", L"OriginalFilename", L"com.tavrel.dll"},
      {L"040904b0", L"ProductName", L"Morvane robot"},
      {L"040904b0", L"FileDescription", L"Morvane, a multi-purpose QQ robot plug-in"},
      {L"040904b0", L"FileVersion", version},
      {L"040904b0", L"ProductVersion", version},
      {L"040904b0", L"LegalCopyright", L"Copyright (C) " MORVANE_COPYRIGHT_YEAR_TEXT L" Tavrel"},
      {L"040904b0", L"OriginalFilename", L"com.tavrel.dll"},
  };
  for (const Row& row : rows) {
    const std::wstring got = value(row.table, row.name);
    // EXPECT_TRUE on == is used instead of EXPECT_EQ so that the message can print the wide texts
    // converted to GBK.
    EXPECT_TRUE(got == row.expected) << "table " << morvane::win32::GbkFromWide(row.table) << ", "
                                     << morvane::win32::GbkFromWide(row.name) << ": "
                                     << morvane::win32::GbkFromWide(got);
  }
}

TEST(PublisherExample, ReadsBackAsThePublisherWroteIt) {
  // The directory is passed with a trailing backslash, as the clock test's directory has one.
  const std::string directory = g_files + "\\";
  const morvane::PublisherTexts texts = morvane::LoadPublisherTexts(directory);
  EXPECT_EQ(texts.timeSource, "http://www.baidu.com/");
  EXPECT_EQ(texts.announcementText,
            "欢迎使用Morvane机器人！\r\n首次使用请在任意群里发送：获取权限\r\n发送“菜单”查看全部命令。");
  EXPECT_EQ(texts.supportContact, "10000");
  EXPECT_EQ(texts.updateLink, "https://example.com/morvane/download");
  EXPECT_EQ(texts.tutorialLink, "https://example.com/morvane/video");
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // InitGoogleTest has already removed gtest's own flags from argv. Unknown arguments are ignored,
  // and a repeated flag overrides the earlier one.
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--dll=", 6) == 0) g_dll = argv[i] + 6;
    if (std::strncmp(argv[i], "--files=", 8) == 0) g_files = argv[i] + 8;
  }
  // Exit code 2 keeps a usage error apart from a test failure.
  if (g_dll.empty() || g_files.empty()) {
    std::fprintf(stderr, "usage: release_tests --dll=<com.tavrel.dll> --files=<folder>\n");
    return 2;
  }
  return RUN_ALL_TESTS();
}
