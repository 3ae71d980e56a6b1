// TestConnect: a probe and nothing more.
#include <gtest/gtest.h>

#include "tests/support/harness.h"

namespace {

using kxtest::Case;
using Lines = std::vector<std::string>;

TEST(TestConnect, ReportsTheProbeAndUnloadsTheDriverItFound) {
  struct Scenario {
    const char* name;
    std::vector<int> drivers;
    std::string types;
    std::string sections;
    int code;
    Lines log;
  };
  const Scenario scenarios[] = {
      {"found_second", {1, 2, 3, 4, 5}, "2", "", 0,
       {"load 1", "iReadCardBas 1 3", "unload 1", "load 2", "iReadCardBas 2 3", "unload 2"}},
      // Any answer but -11, a failure included, is a reader that is there.
      {"failure_is_found", {1, 2, 3, 4, 5}, "1", "[ReadCardBas]\ncode=-5\n", 0,
       {"load 1", "iReadCardBas 1 3", "unload 1"}},
      // The probe stops at a missing file, though type 2 has a reader.
      {"only_type2_present", {2}, "2", "", -998, {}},
      {"gap_at_type3", {1, 2, 4, 5}, "4", "", -998,
       {"load 1", "iReadCardBas 1 3", "unload 1", "load 2", "iReadCardBas 2 3", "unload 2"}},
      {"none_found", {1, 2, 3, 4, 5}, "", "", -997,
       {"load 1", "iReadCardBas 1 3", "unload 1", "load 2", "iReadCardBas 2 3", "unload 2",
        "load 3", "iReadCardBas 3 3", "unload 3", "load 4", "iReadCardBas 4 3", "unload 4",
        "load 5", "iReadCardBas 5 3", "unload 5"}},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    Case c(std::string("connect_") + s.name);
    c.Reader(s.types, s.sections);
    for (int type : s.drivers) c.Drivers({type});
    const auto r = c.TestConnect();
    ASSERT_TRUE(r.loaded);
    EXPECT_EQ(r.code, s.code);
    EXPECT_EQ(c.Log(), s.log);
    // It reads no configuration and prints nothing.
    EXPECT_EQ(r.output, "");
  }
}

TEST(TestConnect, DriverWithoutBasicReadIsALoadFailure) {
  Case c("connect_without_basic_read");
  c.Drivers({1, 2, 3, 4, 5}, kxtest::DriverSet::WithoutBasicRead).Reader("1");
  EXPECT_EQ(c.TestConnect().code, -998);
  EXPECT_EQ(c.Log(), (Lines{"load 1", "unload 1"}));
}

}  // namespace
