// JSON string literals: escapes and invalid UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "core/jsonwriter.h"

namespace {

TEST(JsonText, JsonStringsAreEscaped) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"line\nfeed\ttab\r\b\f", "\"line\\nfeed\\ttab\\r\\b\\f\""},
      {std::string("nul\0x", 5), "\"nul\\u0000x\""},
      {"\x01\x1f\x7f", "\"\\u0001\\u001f\\u007f\""},
      {"W\xc3\xb6rter \xe2\x82\xac \xf0\x9f\x8e\xac", "\"W\xc3\xb6rter \xe2\x82\xac \xf0\x9f\x8e\xac\""},
      {"\xe2\x80\xa8", "\"\\u2028\""},
      // Invalid UTF-8: stray continuation, overlong form, surrogate, cut sequence.
      {"a\x80z", "\"a\\ufffdz\""},
      {"\xc0\xaf", "\"\\ufffd\\ufffd\""},
      {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
      {"\xe2\x82", "\"\\ufffd\\ufffd\""},
  };
  for (const Case& c : cases) EXPECT_EQ(JsonString(c.in), c.out) << c.in;
}

}  // namespace
