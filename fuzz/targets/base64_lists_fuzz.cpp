// Base64 against OpenSSL's decoder, and the packed list decoders against a
// plain reading of the block they decode.
#include <openssl/evp.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "host/lists.h"

using namespace morvane;

namespace {

// The text without the bytes the decoder skips, padded to a multiple of 4 when
// the decoder allows padding to be left out.
std::string Canonical(std::string_view text) {
  std::string s;
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') s += c;
  }
  if (s.find('=') == std::string::npos) {
    while (s.size() % 4 != 0) s += '=';
  }
  return s;
}

// OpenSSL's whole-block decoder: 3 bytes per 4 symbols, the padding giving
// zero bytes that are then dropped. nullopt when OpenSSL rejects the text.
std::optional<std::string> OpenSslDecode(const std::string& canonical) {
  if (canonical.size() % 4 != 0) return std::nullopt;
  if (canonical.empty()) return std::string();
  std::string out(canonical.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(canonical.data()),
                                static_cast<int>(canonical.size()));
  if (n < 0) return std::nullopt;
  size_t pad = 0;
  while (pad < canonical.size() && canonical[canonical.size() - 1 - pad] == '=') ++pad;
  if (pad > 2) return std::nullopt;
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

int64_t ReadBig(const std::string& block, size_t& pos, int width) {
  uint64_t v = 0;
  for (int i = 0; i < width; ++i, ++pos) {
    if (pos < block.size()) v = (v << 8) | static_cast<unsigned char>(block[pos]);
  }
  // Past the end the bytes that remain form the low-order end: the loop above
  // shifted in nothing for missing bytes, which is what that means.
  return static_cast<int64_t>(v);
}

std::string ReadText(const std::string& block, size_t& pos) {
  const int16_t n = static_cast<int16_t>(ReadBig(block, pos, 2));
  if (n <= 0) return {};
  std::string t = pos < block.size() ? block.substr(pos, static_cast<size_t>(n)) : std::string();
  pos += static_cast<size_t>(n);
  return t;
}

void CheckLists(std::string_view text) {
  const std::string block = DecodeBase64(text);
  size_t pos = 0;
  const int32_t count = static_cast<int32_t>(ReadBig(block, pos, 4));
  const bool countOk = !text.empty() && count >= 0 && count <= kMaxListEntries;

  std::vector<int64_t> accounts = {-7};
  const bool a = DecodeAccounts(text, accounts);
  FUZZ_CHECK(a == (countOk && block.size() >= 12));
  if (a) {
    FUZZ_CHECK(accounts.size() == static_cast<size_t>(count));
    size_t p = 4;
    for (int64_t v : accounts) FUZZ_CHECK(v == ReadBig(block, p, 8));
  } else {
    FUZZ_CHECK(accounts == std::vector<int64_t>{-7});
  }

  std::vector<GroupEntry> groups(1);
  const bool g = DecodeGroups(text, groups);
  FUZZ_CHECK(g == (countOk && block.size() >= 10));
  if (g) {
    FUZZ_CHECK(groups.size() == static_cast<size_t>(count));
    size_t p = 4;
    for (const GroupEntry& e : groups) {
      FUZZ_CHECK(e.firstNumber == ReadBig(block, p, 8));
      FUZZ_CHECK(e.groupNumber == ReadBig(block, p, 8));
      FUZZ_CHECK(e.text == ReadText(block, p));
    }
  } else {
    FUZZ_CHECK(groups.size() == 1);
  }

  std::vector<FriendEntry> friends(2);
  const bool f = DecodeFriends(text, friends);
  FUZZ_CHECK(f == g);
  if (f) {
    size_t p = 4;
    for (const FriendEntry& e : friends) {
      FUZZ_CHECK(e.qq == ReadBig(block, p, 8));
      FUZZ_CHECK(e.text == ReadText(block, p));
    }
  } else {
    FUZZ_CHECK(friends.size() == 2);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  // Bytes -> text -> bytes.
  const std::string encoded = EncodeBase64(bytes);
  FUZZ_CHECK(DecodeBase64(encoded) == bytes);
  FUZZ_CHECK(OpenSslDecode(encoded) == bytes);

  // Any text: where OpenSSL accepts the canonical form, both agree; where ours
  // decodes, OpenSSL accepts it too. (Ours also ignores unused low bits, as OpenSSL does.)
  const std::string decoded = DecodeBase64(bytes);
  const std::optional<std::string> reference = OpenSslDecode(Canonical(bytes));
  if (!decoded.empty()) FUZZ_CHECK(reference && *reference == decoded);
  if (reference && !reference->empty()) {
    // OpenSSL lets "=" stand inside the text; ours accepts padding only at the end.
    const std::string c = Canonical(bytes);
    const size_t eq = c.find('=');
    if (eq == std::string::npos || c.find_first_not_of('=', eq) == std::string::npos) {
      FUZZ_CHECK(decoded == *reference);
    }
  }

  CheckLists(bytes);
  CheckLists(EncodeBase64(bytes));
  return 0;
}
