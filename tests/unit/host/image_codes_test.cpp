#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/codes.h"

namespace morvane {
namespace {

TEST(ImageCodeAddress, ValueOfUrlsCutAtTheNextCommaThenUnescaped) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"[ZR:image,urls=http://a/b.png]", "http://a/b.png"},
      {"[ZR:image,md5=1,urls=http://a/b?appid=1407&amp;fileid=x&amp;rkey=y]",
       "http://a/b?appid=1407&fileid=x&rkey=y"},
      {"[ZR:image,urls=http://a/&#91;1&#93;.png]", "http://a/[1].png"},
      {"[ZR:image,urls=http://a/b?x=1&#44;2]", "http://a/b?x=1,2"},
      // A later parameter is not part of the address.
      {"[ZR:image,urls=http://a/b.png,size=1024,type=0]", "http://a/b.png"},
      {"[ZR:image,urls=http://q/,urls=http://a/]", "http://q/"},
      // Unescaped once, "&amp;" last: "&amp;#44;" is the five characters "&#44;".
      {"[ZR:image,urls=http://a/?k=&amp;#44;]", "http://a/?k=&#44;"},
      {"[ZR:image,path=C:\\a.png]", ""},
      {"[ZR:image,xurls=http://a/]", ""},
      {"[ZR:image,urls=]", ""},
      {"[ZR:image]", ""},
  };
  for (const auto& [code, address] : rows) EXPECT_EQ(ImageCodeAddress(code), address) << code;
}

TEST(FindImageCodes, OneRuleForCountingAndFinding) {
  struct Row {
    std::string message;
    std::vector<std::string> codes;
  };
  const std::vector<Row> rows = {
      {"", {}},
      {"a[ZR:image,urls=u]b[ZR:image,urls=v]", {"[ZR:image,urls=u]", "[ZR:image,urls=v]"}},
      {"[zr:image,urls=u][ZR:IMAGE,urls=v]", {}},  // the host writes the type in this case only
      {"[ZR:face,id=1][ZR:image,urls=u]", {"[ZR:image,urls=u]"}},
      // Unclosed: it and everything after it is text.
      {"[ZR:image,urls=u][ZR:image,urls=v", {"[ZR:image,urls=u]"}},
      {"[ZR:image,urls=u[ZR:image,urls=v]", {"[ZR:image,urls=u[ZR:image,urls=v]"}},
      // "乗" (0x81 0x5D) ends in a byte that looks like "]".
      {"[ZR:image,urls=\x81\x5D]", {"[ZR:image,urls=\x81\x5D]"}},
  };
  for (const Row& row : rows) {
    std::vector<std::string> found;
    for (const CodeRange& r : FindImageCodes(row.message)) found.push_back(row.message.substr(r.begin, r.end - r.begin));
    EXPECT_EQ(found, row.codes) << row.message;
  }
}

}  // namespace
}  // namespace morvane
