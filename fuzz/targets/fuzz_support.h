// What every fuzz target shares: a property check that stops the run with the
// failing expression, and small readers over the fuzzer's bytes.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

// libFuzzer keeps the input of any abort as a crash artifact.
#define FUZZ_CHECK(cond)                                                                   \
  do {                                                                                     \
    if (!(cond)) {                                                                         \
      std::fprintf(stderr, "property failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__);   \
      std::abort();                                                                        \
    }                                                                                      \
  } while (0)

namespace fuzz {

// A short text taken from the input; at most `max` bytes.
inline std::string Text(FuzzedDataProvider& in, size_t max = 64) { return in.ConsumeRandomLengthString(max); }

// One of the given texts, or a random one: markers worth hitting often.
template <size_t N>
std::string OneOf(FuzzedDataProvider& in, const std::string_view (&choices)[N], size_t max = 16) {
  const size_t pick = in.ConsumeIntegralInRange<size_t>(0, N);
  if (pick == N) return Text(in, max);
  return std::string(choices[pick]);
}

}  // namespace fuzz
