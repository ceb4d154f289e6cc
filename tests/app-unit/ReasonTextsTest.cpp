// The state reasons' texts without their own stop, which PAPPL 1.3.1's
// status line adds after the last one; every other text as PAPPL gives it.
#include "ReasonTexts.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

TEST(ReasonTexts, OnlyTheReasonsLoseTheirStop)
{
  const struct
  {
    const char *key, *text, *expected;
  } cases[] = {
      {"printer-state-reasons.offline", "Offline.", "Offline"},
      {"printer-state-reasons.offline", "Hors ligne.", "Hors ligne"},
      {"printer-state-reasons.offline", "オフライン", "オフライン"}, // no stop to drop
      {"printer-state-reasons.media-empty", "Out of paper", "Out of paper"},
      {"printer-state-reasons.other", ".", "."}, // nothing would be left
      {"Changes saved.", "Änderungen gespeichert.", "Änderungen gespeichert."},
      {"printer-state.3", "Idle.", "Idle."},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(std::string(c.key) + " = " + c.text);
    EXPECT_STREQ(ReasonTextWithoutStop(c.key, c.text), c.expected);
  }
  // A key with no text of its own comes back as it is, and the same text
  // gives the same copy.
  const char *key = "printer-state-reasons.toner-low";
  EXPECT_EQ(ReasonTextWithoutStop(key, key), key);
  const char *text = "Toner low.";
  EXPECT_EQ(ReasonTextWithoutStop(key, text), ReasonTextWithoutStop(key, text));
}

} // namespace
