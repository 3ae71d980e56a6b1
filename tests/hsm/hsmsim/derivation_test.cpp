// The simulated encryption machine's result: the same for the same values,
// 32 single-byte characters, and different whenever the values differ.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "simulators/service/hsm_derivation.h"

namespace {

using kx::sim::DeriveHsmResult;

struct Inputs {
  const char* divisor;
  const char* identify_info;
};

// Pairs that must all give different results: empty values, one byte apart,
// the same bytes split differently between the two values, swapped values,
// non-ASCII UTF-8 and a long value.
const Inputs kInputs[] = {
    {"", ""},
    {"a", ""},
    {"", "a"},
    {"ab", "c"},
    {"a", "bc"},
    {"1234567890ABCDEF", "0000000000000001"},
    {"1234567890ABCDEF", "0000000000000002"},
    {"0000000000000001", "1234567890ABCDEF"},
    {"\xE5\xBC\xA0\xE4\xB8\x89", "440100"},
    {"\xE5\xBC\xA0\xE4\xB8\x8A", "440100"},
    {"a&b<c>", "]]>"},
    {"00000000000000000000000000000000000000000000000000000000000000000000", "1"},
};

TEST(HsmDerivation, GivesThirtyTwoHexDigitsTheSameEachTimeAndDistinctPerInput) {
  std::set<std::string> seen;
  for (const Inputs& in : kInputs) {
    SCOPED_TRACE(std::string(in.divisor) + " | " + in.identify_info);
    const std::string result = DeriveHsmResult(in.divisor, in.identify_info);
    ASSERT_EQ(result.size(), 32u);
    for (char c : result) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << result;
    EXPECT_EQ(DeriveHsmResult(in.divisor, in.identify_info), result);
    EXPECT_TRUE(seen.insert(result).second) << "same result as an earlier pair: " << result;
  }
}

}  // namespace
