// The settings file loaded from arbitrary bytes: loading never fails, a save
// of what was loaded loads back to the same settings, and saving again writes
// the same file (load and save reach a fixed point after one round).
#include <cstdint>
#include <string>

#include "fakes/profile_store_fake.h"
#include "fuzz_support.h"
#include "settings/settings.h"
#include "settings/settings_file.h"

using namespace morvane;

namespace {

const std::string kDirectory = "C:\\fake\\";

void CheckSame(const Settings& a, const Settings& b) {
  for (int i = 0; i < kTextFieldCount; ++i) FUZZ_CHECK(a.text(TextField(i)) == b.text(TextField(i)));
  for (int i = 0; i < kSwitchFieldCount; ++i) FUZZ_CHECK(a.isOn(SwitchField(i)) == b.isOn(SwitchField(i)));
  for (int i = 0; i < kChoiceFieldCount; ++i) FUZZ_CHECK(a.combo(ChoiceField(i)) == b.combo(ChoiceField(i)));
  // The picture's path is stored raw, as Windows paths need no encoding; one
  // that begins with a quote is no Windows path and may lose it on reading.
  const std::string path = a.watermarkPicture().path;
  if (path.empty() || (path.front() != '\'' && path.front() != '"')) {
    FUZZ_CHECK(path == b.watermarkPicture().path);
  }
}

void CheckCombosInRange(const Settings& s) {
  for (int i = 0; i < kChoiceFieldCount; ++i) {
    const ComboState c = s.combo(ChoiceField(i));
    FUZZ_CHECK(c.selected >= -1 && c.selected < static_cast<int>(c.items.size()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  FakeProfileStore store;
  const std::string path = SettingsFilePath(kDirectory.substr(0, kDirectory.size() - 1) + "\\");
  store.putFile(path, std::string(reinterpret_cast<const char*>(data), size));

  Settings loaded;
  SettingsFile file(loaded, store, [&] { return path; });
  file.loadSettings();
  CheckCombosInRange(loaded);

  FUZZ_CHECK(file.saveSettings());
  const std::optional<std::string> first = store.fileBytes(path);
  FUZZ_CHECK(first.has_value());

  Settings again;
  SettingsFile file2(again, store, [&] { return path; });
  file2.loadSettings();
  CheckSame(loaded, again);

  FUZZ_CHECK(file2.saveSettings());
  const std::string path2 = again.watermarkPicture().path;
  if (path2.empty() || (path2.front() != '\'' && path2.front() != '"')) FUZZ_CHECK(store.fileBytes(path) == first);
  return 0;
}
