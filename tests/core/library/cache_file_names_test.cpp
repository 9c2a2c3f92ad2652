// File names beyond the single-byte text of the cache file: a ROM whose name holds a line feed
// made the next start fail on the cache file and lose every entry after it; a name beyond
// Latin-1 came back as "?" and never matched its file again, and later was left out of the file
// with its comment.
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/common/QuelmixError.h"
#include "core/library/GameDirectory.h"
#include "core/library/GameCache.h"
#include "support/RomBuilder.h"

namespace quelmix::test {
namespace {

TEST(CacheFileNames, NamesTheFileCannotHoldAreLeftOutAndTheRestComesBack) {
  QTemporaryDir roms, data;
  const QString unusual[] = {QString("two\nlines.gb"), QString::fromUtf8("Kirby\xE2\x80\x99s.gb")};
  for (const QString& name : unusual) ASSERT_FALSE(RomBuilder().title("ODD").write(roms.path(), name).isEmpty());
  ASSERT_FALSE(RomBuilder().title("PLAIN").write(roms.path(), "plain.gb").isEmpty());

  GameCache cache;
  const auto firstRead = [] { return QString("01/02/2003"); };
  ASSERT_EQ(scanDirectory(roms.path(), cache, firstRead).newCount, 3);
  cache.setItem("plain.gb", kFieldComment, "kept");
  cache.setItem(unusual[1], kFieldComment, "kept too");
  const QString file = QDir(data.path()).filePath("gbcache.ini");
  cache.saveToFile(file);

  GameCache next;
  ASSERT_NO_THROW(next.loadFromFile(file));
  EXPECT_EQ(next.keys(), (QStringList{unusual[1], "plain.gb"}));
  GameRecord plain;
  ASSERT_TRUE(next.find("plain.gb", plain));
  EXPECT_EQ(plain.comment, "kept");
  const DirectoryRead again = scanDirectory(roms.path(), next, firstRead);
  EXPECT_EQ(again.cachedCount, 2);
  EXPECT_EQ(again.newCount, 1);  // the name with a line feed is read from its header again
  for (const QString& name : unusual) {
    GameRecord record;
    EXPECT_TRUE(next.find(name, record));
    EXPECT_EQ(record.fileName, name);
  }
  GameRecord kirby;
  ASSERT_TRUE(next.find(unusual[1], kirby));
  EXPECT_EQ(kirby.comment, "kept too");
}

}  // namespace
}  // namespace quelmix::test
