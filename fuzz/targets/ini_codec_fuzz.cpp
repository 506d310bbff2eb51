// The settings file's value codec: decode(encode(x)) == x for every byte
// string, also after the trip through the profile functions (the fake store
// behaves as the platform's do); combo values likewise; and values of earlier
// versions decode as the two plain replacements did.
#include <cstdint>
#include <string>

#include "fakes/profile_store_fake.h"
#include "fuzz_support.h"
#include "settings/settings_file.h"
#include "text/text.h"

using namespace morvane;

namespace {

// True when the value holds "><HH><" (upper-case hex) anywhere: the escape
// that files of earlier versions never held.
bool HoldsHexEscape(std::string_view v) {
  auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
  for (size_t i = 0; i + 6 <= v.size(); ++i) {
    if (v[i] == '>' && v[i + 1] == '<' && hex(v[i + 2]) && hex(v[i + 3]) && v[i + 4] == '>' && v[i + 5] == '<')
      return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string a = fuzz::Text(in, 256);
  const std::string b = fuzz::Text(in, 64);
  const int32_t value = in.ConsumeIntegral<int32_t>();
  const int selected = in.ConsumeIntegralInRange<int>(-3, 4);
  const std::string x = in.ConsumeRemainingBytesAsString();

  for (const std::string& t : {a, b, x}) {
    const std::string encoded = EncodeEditValue(t);
    FUZZ_CHECK(DecodeEditValue(encoded) == t);
    // One line, nothing the reader trims or strips at either end.
    FUZZ_CHECK(encoded.find_first_of("\r\n") == std::string::npos);
    FUZZ_CHECK(FakeProfileStore::ReadBack(encoded) == encoded);

    FakeProfileStore store;
    const std::string file = "C:\\fake\\配置.ini";
    FUZZ_CHECK(store.writeValue(file, "编辑框", "编辑框_水印", encoded));
    FUZZ_CHECK(DecodeEditValue(store.readValue(file, "编辑框", "编辑框_水印")) == t);
  }

  // Combo values: items and selection come back.
  ComboState state;
  state.items = {{a, value}, {b, 0}, {x, value / -2}};
  state.selected = selected;
  const std::string combo = EncodeComboValue(state);
  FUZZ_CHECK(FakeProfileStore::ReadBack(combo) == combo);
  FUZZ_CHECK(DecodeComboValue(combo) == state);

  // Earlier files: "><br><" then "#引号" replaced, nothing else.
  if (!HoldsHexEscape(x)) {
    FUZZ_CHECK(DecodeEditValue(x) == ReplaceText(ReplaceText(x, "><br><", "\r\n"), "#引号", "\""));
  }
  return 0;
}
