// A field count of ten digits in a file written with CR LF lines: the loader's quick path read
// every digit into an int, which overflowed before the count was found too long.
#include <gtest/gtest.h>

#include "core/common/QuelmixError.h"
#include "core/library/GameCache.h"

namespace quelmix::test {
namespace {

TEST(CacheCountDigits, ACountOfTenDigitsIsReadAsTextAndEndsWithTheLine) {
  const QByteArray bytes("4\r\nodd.gb\r\n2147483647\r\nonly03/04/2000 124:0\r", 45);
  GameCache cache;
  try {
    cache.loadFromBytes(bytes, "gbcache.ini");
    FAIL() << "no error";
  } catch (const QuelmixError& e) {
    EXPECT_STREQ(e.what(), "gbcache.ini line 3: an entry of 2147483647 fields, more than 256, is not a game's.");
  }
  EXPECT_EQ(cache.count(), 0);
}

}  // namespace
}  // namespace quelmix::test
