// Taking the service's answer text apart.
#include <gtest/gtest.h>

#include "hsm/hsm_answer.h"

namespace {

TEST(HsmAnswer, TaggedTextRunsFromTheFirstOpenToTheFirstClose) {
  struct Case {
    std::string answer;
    std::string text;
  };
  const Case cases[] = {
      {"<RETCODE>1</RETCODE>", "1"},
      {"x<RETCODE> 01x</RETCODE><RETCODE>2</RETCODE>", " 01x"},
      {"<RETCODE></RETCODE>", ""},
      {"<RETCODE>1", ""},              // no closing tag
      {"1</RETCODE>", ""},             // no opening tag
      {"</RETCODE><RETCODE>1", ""},    // the wrong way round
      {"<RETCODE>a<RETCODE>b</RETCODE>", "a<RETCODE>b"},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(kx::TaggedText(c.answer, "<RETCODE>", "</RETCODE>"), c.text) << c.answer;
}

TEST(HsmAnswer, ResultValueIsThe32BytesAfterItsTag) {
  const std::string value(32, 'A');
  struct Case {
    std::string answer;
    std::string result;
  };
  const Case cases[] = {
      {"<RESULT1>" + value + "</RESULT1>", value},
      // Shorter content runs on into what follows, up to 32 bytes.
      {"<RESULT1>0123</RESULT1><RESULT2>xyz</RESULT2>", "0123</RESULT1><RESULT2>xyz</RESU"},
      // The answer ends sooner: nothing is read past it.
      {"<RESULT1>0123", "0123"},
      {"<RESULT1>", ""},
      {"no tag", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(kx::ResultValue(c.answer, "<RESULT1>"), c.result) << c.answer;
}

}  // namespace
