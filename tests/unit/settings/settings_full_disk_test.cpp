// A disk that fills up in the middle of a save while every write still
// reports success (as the profile functions under Wine do): the save fails
// and the old file stays.
#include <gtest/gtest.h>

#include <string>

#include "fakes/profile_store_fake.h"
#include "settings/settings_file.h"

namespace morvane {
namespace {

// Passes everything to the fake, but once `room` writes have been made the
// later ones store nothing and still say they did.
class FillingStore final : public ProfileStore {
 public:
  FillingStore(FakeProfileStore& inner, int room) : inner_(inner), room_(room) {}
  std::string readValue(std::string_view f, std::string_view s, std::string_view k) override {
    return inner_.readValue(f, s, k);
  }
  bool writeValue(std::string_view f, std::string_view s, std::string_view k, std::string_view v) override {
    if (room_ <= 0) return true;
    --room_;
    return inner_.writeValue(f, s, k, v);
  }
  bool flush(std::string_view f) override { return inner_.flush(f); }
  bool replaceFile(std::string_view from, std::string_view to) override { return inner_.replaceFile(from, to); }
  bool deleteFile(std::string_view f) override { return inner_.deleteFile(f); }
  std::optional<std::string> readFile(std::string_view p) override { return inner_.readFile(p); }

 private:
  FakeProfileStore& inner_;
  int room_;
};

TEST(SettingsFileFullDisk, WritesThatSilentlyStoreNothingFailTheSaveAndKeepTheOldFile) {
  const std::string path = SettingsFilePath("C:\\fake\\");
  for (int room : {0, 1, 10, 23, 26}) {
    SCOPED_TRACE(room);
    FakeProfileStore store;
    Settings s;
    s.setText(TextField::owner, "10001");
    s.setWatermarkPicture({"PNG", "C:\\fake\\水印.png"});
    ASSERT_TRUE(SettingsFile(s, store, [&] { return path; }).saveSettings());
    const std::optional<std::string> before = store.fileBytes(path);

    s.setText(TextField::owner, "20002");
    s.setText(TextField::tailAdvert, "新的广告");
    FillingStore full(store, room);
    EXPECT_FALSE(SettingsFile(s, full, [&] { return path; }).saveSettings());
    EXPECT_EQ(store.fileBytes(path), before);
    EXPECT_EQ(store.fileBytes(path + ".new"), std::nullopt);
    Settings back;
    SettingsFile(back, store, [&] { return path; }).loadSettings();
    EXPECT_EQ(back.text(TextField::owner), "10001");
  }
}

}  // namespace
}  // namespace morvane
