#include <gtest/gtest.h>

#include "core/cart/ProgressText.h"
#include "support/QtPrinters.h"

namespace quelmix {
namespace {

TEST(ProgressText, ShareDoneThenTimeLeftAtTheRateSoFar) {
  const struct {
    int value, maximum;
    qint64 elapsedMs;
    const char* text;
  } cases[] = {
      {0, 0, 0, ""},  // no pass
      {3, -1, 1000, ""},
      {0, 127, 0, "0%"},
      {2, 127, 800, "1%"},              // too little done for a rate
      {4, 127, 1000, "3%, 0:31 left"},  // 1 s for 4 of 127 banks: 123 more take 30.75 s
      {32, 128, 10000, "25%, 0:30 left"},
      {64, 128, 90000, "50%, 1:30 left"},
      {10, 1000, 600000, "1%"},
      {100, 1000, 400000, "10%, 1:00:00 left"},  // an hour and more shows its hours
      {127, 128, 127000, "99%, 0:01 left"},
      {128, 128, 128000, "100%"},  // done: no time left
      {7, 7, 0, "100%"},
      {9, 7, 1000, "100%"},  // beyond the end is the end
      {-1, 7, 1000, "0%"},   // a bar reset below its range
      {64, 128, 0, "50%"},   // no clock: the share alone
  };
  for (const auto& c : cases)
    EXPECT_EQ(progressText(c.value, c.maximum, c.elapsedMs), c.text)
        << c.value << "/" << c.maximum << " after " << c.elapsedMs << " ms";
}

}  // namespace
}  // namespace quelmix
