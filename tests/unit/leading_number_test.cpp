/*
 * Runs LeadingInt over a table of texts: white space, signs, trailing characters, missing numbers
 * and values beyond int.
 */
#include <gtest/gtest.h>

#include "text/leading_number.h"

TEST(LeadingInt, ReadsLikeAtoiWithoutOverflow) {
  struct Case {
    const char* text;
    int value;
  };
  // The sign must touch its digits, so "- 1" gives 0.
  const Case cases[] = {
      {"3", 3},        {"  \t4", 4},   {"+5", 5},      {"-2202", -2202}, {"01", 1},
      {"1abc", 1},     {"", 0},        {"abc", 0},     {"- 1", 0},       {"1.0", 1},
      {"99999999999", 2147483647},     {"-99999999999", -2147483647 - 1},
      {"\xD2\xBB", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(kx::LeadingInt(c.text), c.value) << c.text;
}
