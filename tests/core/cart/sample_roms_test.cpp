#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/cart/CartHeader.h"
#include "core/cart/KnownDumps.h"
#include "core/cart/RomChecks.h"
#include "core/cart/SampleRoms.h"
#include "core/multibuild/MultiGameList.h"
#include "support/TestFiles.h"

namespace {

using namespace quelmix;
using test::readFile;
using test::writeFile;

class SampleRoms : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(scratch_.isValid()); }
  QString path(const QString& name) const { return scratch_.filePath(name); }
  QTemporaryDir scratch_;
};

// The folder holds the games alone; the list of dumps, the game list and the menu's stand-in lie
// beside it and fit the games.
TEST_F(SampleRoms, ExtrasBesideTheFolderFitTheGames) {
  const QStringList roms = makeSampleRoms(path("sample-roms"));
  ASSERT_EQ(roms.size(), 5);
  QStringList inFolder;
  for (const QString& name : QDir(path("sample-roms")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
    inFolder << path("sample-roms/" + name);
  inFolder.sort();
  QStringList sorted = roms;
  sorted.sort();
  EXPECT_EQ(inFolder, sorted);

  const KnownDumps dumps = KnownDumps::load(path("sample-roms.dat"));
  EXPECT_EQ(dumps.count(), std::size_t(roms.size()));
  for (const QString& rom : roms) {
    SCOPED_TRACE(rom.toStdString());
    const KnownDump* match = dumps.find(checkRom(readFile(rom)));
    ASSERT_NE(match, nullptr);
    EXPECT_EQ(match->rom, QFileInfo(rom).fileName());
    EXPECT_EQ(match->game, QFileInfo(rom).completeBaseName() + " (Sample)");
  }

  MultiEntries list;
  readGameList(path("sample-roms.gls"), list);
  ASSERT_EQ(list.size(), 2u);
  for (std::size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(i);
    const QString kb = QString::number(QFileInfo(roms[qsizetype(i)]).size() / 1024);
    EXPECT_EQ(list[i].subItems, QStringList({kb, roms[qsizetype(i)], kb}));
  }
  EXPECT_EQ(list[0].caption, "QUELMIX DEMO");
  EXPECT_EQ(list[1].caption, "SUPER PUZZLE");
  EXPECT_EQ(list[1].imageIndex, 2);  // Super Game Boy

  // A valid header that starts no game: it disables interrupts and jumps to itself.
  const QByteArray menu = readFile(path(kMenuPlaceholderName));
  ASSERT_EQ(menu.size(), 32768);
  EXPECT_TRUE(judgeHeader(reinterpret_cast<const std::uint8_t*>(menu.constData()) + kHeaderStart).ok);
  EXPECT_EQ(menu.mid(0x134, 10), "NOT A MENU");
  EXPECT_EQ(menu.mid(0x150, 3), QByteArray("\xF3\x18\xFE"));
  EXPECT_EQ(menu.mid(0x153).count('\xFF'), menu.size() - 0x153);
}

// A second run, as every start of the demonstration makes one, keeps what the user changed.
TEST_F(SampleRoms, ExistingFilesAreLeftAlone) {
  ASSERT_FALSE(makeSampleRoms(path("sample-roms")).isEmpty());
  const QString files[] = {path("sample-roms.dat"), path("sample-roms.gls"), path(kMenuPlaceholderName),
                           path("sample-roms/Super Puzzle.gb")};
  for (const QString& file : files) {
    ASSERT_TRUE(QFileInfo(file).isFile()) << file.toStdString();
    writeFile(file, "the user's own " + file.toUtf8());
  }
  EXPECT_EQ(makeSampleRoms(path("sample-roms")).size(), 5);
  for (const QString& file : files) EXPECT_EQ(readFile(file), "the user's own " + file.toUtf8()) << file.toStdString();
}

// A folder whose neighbourhood cannot take the extras gives no sample set at all.
TEST_F(SampleRoms, AnExtraThatCannotBeWrittenFailsTheSet) {
  ASSERT_TRUE(QDir().mkpath(path("sample-roms.dat")));  // a folder where the list goes
  EXPECT_TRUE(makeSampleRoms(path("sample-roms")).isEmpty());
}

}  // namespace
