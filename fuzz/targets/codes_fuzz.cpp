// Message codes and escaping: the round trip, no bracket left in escaped text,
// and every builder's code read back whole by the reader admission uses.
#include <cstdint>
#include <string>
#include <vector>

#include "forward/rules.h"
#include "fuzz_support.h"
#include "host/codes.h"
#include "text/text.h"

using namespace morvane;

namespace {

// A text that ends inside a two-byte character would take the closing "]" of
// a code along with it; such a text is no GBK text and is left out here.
bool EndsWhole(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) i += static_cast<unsigned char>(text[i]) >= 0x80 ? 2 : 1;
  return i == text.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const bool comma = in.ConsumeBool();
  const int32_t kind = in.ConsumeIntegral<int32_t>();
  const int64_t qq = in.ConsumeIntegral<int64_t>();
  const std::string text = in.ConsumeRemainingBytesAsString();

  const std::string escaped = escapeText(text, comma);
  FUZZ_CHECK(unescapeText(escaped) == text);
  FUZZ_CHECK(unescapeText(escapeText(text, !comma)) == text);
  // No bracket (nor comma, when asked) stands as itself at a character start any more.
  FUZZ_CHECK(FindText(escaped, "[") == kNotFound && FindText(escaped, "]") == kNotFound);
  if (comma) FUZZ_CHECK(FindText(escaped, ",") == kNotFound);
  // Every "&" written begins one of the entities.
  int amps = CountOccurrences(escaped, "&", true);
  int entities = 0;
  for (const char* e : {"&amp;", "&#91;", "&#93;", "&#44;"}) entities += CountOccurrences(escaped, e, true);
  FUZZ_CHECK(amps == entities);

  // A builder's code is found whole by the reader: from "[ZR:" to its only "]".
  if (EndsWhole(text)) {
    for (const std::string& code : {imagePathCode(text), imageUrlCode(text), flashPictureCode(text),
                                    voiceCode(text), appCardCode(kind & 1, text)}) {
      FUZZ_CHECK(FindText(code, "]") == static_cast<int>(code.size()));
      FUZZ_CHECK(code.starts_with("[ZR:"));
    }
    const std::string picture = imagePathCode(text);
    FUZZ_CHECK(KeepImageCodes(text + picture + text).ends_with(picture) || FindText(text, "[ZR:image") != kNotFound);
    FUZZ_CHECK(KeepImageCodes(picture) == picture && RemoveImageCodes(picture).empty());
    // An address written escaped (commas too) into a picture code is read back whole.
    const std::string code = "[ZR:image,file=x.png,urls=" + escapeText(text, true) + (comma ? ",size=1]" : "]");
    const std::vector<CodeRange> whole{{0, code.size()}};
    FUZZ_CHECK(FindImageCodes(code) == whole);
    FUZZ_CHECK(ImageCodeAddress(code) == text);
  }
  const std::string at = atCode(qq, kind & 1);
  FUZZ_CHECK(FindText(at, "]") == static_cast<int>(at.size()) - ((kind & 1) ? 0 : 1));
  FUZZ_CHECK(appCardCode(kind, text).empty() == (kind != 0 && kind != 1));

  // Unescaping any text: the result is never longer, and escaping it again and
  // unescaping gives it back.
  const std::string plain = unescapeText(text);
  FUZZ_CHECK(plain.size() <= text.size());
  FUZZ_CHECK(unescapeText(escapeText(plain, comma)) == plain);
  return 0;
}
