// A short key after a long one, near the end of a CR LF cache file: the order check read the short
// key's words as far as the long key went, past the end of the bytes.
#include <gtest/gtest.h>

#include "core/library/GameCache.h"

namespace quelmix::test {
namespace {

TEST(CacheKeyWords, AShortKeyAfterALongOneAtTheEndIsReadWithinTheBytes) {
  const QByteArray longKey = "X" + QByteArray(190, '+');
  const QByteArray text = "2\r\n" + longKey + "\r\n1\r\ntwo\r\nx/gb'\r\n1\r\none\r\n";
  // Exactly the text's bytes, nothing after them to read by mistake.
  const QByteArray bytes(text.constData(), text.size());
  GameCache cache;
  cache.loadFromBytes(bytes, "gbcache.ini");
  EXPECT_EQ(cache.count(), 2);
  EXPECT_EQ(cache.keys(), (QStringList{QString::fromLatin1(longKey), "x/gb'"}));
  EXPECT_EQ(cache.saveToBytes(), text);
}

}  // namespace
}  // namespace quelmix::test
