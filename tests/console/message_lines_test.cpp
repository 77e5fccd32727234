// Breaking a message into the box's lines.

#include <gtest/gtest.h>

#include "console/message_lines.h"

namespace quorvel::console {
namespace {

TEST(MessageLines, BreaksAtPreferredLateAndWidestWidths) {
  struct Case {
    const char16_t* text;
    std::vector<std::u16string> lines;
  };
  // The first width is where a line should end at a blank and the second is the hard limit. A word
  // running past 10 but fitting in 16 stays whole, and a run with no blank is cut at exactly 16
  // cells.
  const LineWidths widths{10, 16};
  const Case cases[] = {
      {u"one two three four", {u"one two", u"three four"}},
      {u"abcdefghijkl mnopqrst", {u"abcdefghijkl", u"mnopqrst"}},
      {u"abcdefghijklmnopqrstu", {u"abcdefghijklmnop", u"qrstu"}},
      {u"abcdefghij", {u"abcdefghij"}},
      {u"a\nb", {u"a", u"b"}},
      {u"a\n", {u"a", u""}},
      {u"", {u""}},
      {u" abcdefghijk", {u" abcdefghijk"}},  // a leading blank is never a break
      {u"abcde fghijklmnopqrstuvw", {u"abcde", u"fghijklmnopqrstu", u"vw"}},
  };
  for (const Case& c : cases) {
    // The trace narrows each UTF-16 unit to a char, which reads correctly because every case is
    // plain ASCII.
    SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
    EXPECT_EQ(BreakMessageLines(c.text, widths), c.lines);
  }
}

}  // namespace
}  // namespace quorvel::console
