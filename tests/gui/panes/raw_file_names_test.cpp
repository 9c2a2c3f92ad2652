// A ROM whose file name is not UTF-8 (byte 0xE9, as a folder copied from an old Windows disk has
// it) is listed, read, remembered with its comment, and opened by everything that takes a game
// from the list: the path keeps the name's own bytes.
#include <gtest/gtest.h>

#include <QDir>
#include <QTableView>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

#include "support/RomFixture.h"
#include "core/cart/CartBench.h"
#include "core/common/LocalFiles.h"
#include "support/EmulatorFixture.h"
#include "core/emulator/EmulatorLaunch.h"
#include "core/library/GameDirectory.h"
#include "core/library/GameCache.h"
#include "gui/panes/GameListPane.h"
#include "core/multibuild/MultiImage.h"

namespace quelmix {
namespace {

using test::RawFile;

const QByteArray kRawName("caf\xE9.gb");

QByteArray readLocal(const QString& path) {
  QFile file;
  return openLocalFile(file, path) ? file.readAll() : QByteArray("(cannot open)");
}

TEST(RawFileNames, NamesKeepTheirBytesThroughText) {
  const QByteArray names[] = {"plain.gb",
                              "caf\xC3\xA9.gb",
                              "caf\xE9.gb",
                              "\xFF\xFE",
                              "a\xC3",
                              "\xED\xA0\x80.gb",
                              "\xE3\x82\xBC\xE3\x83\xAB\x80.gb"};
  for (const QByteArray& name : names) {
    SCOPED_TRACE(name.toHex().toStdString());
    const QString text = decodeLocalName(name);
    EXPECT_EQ(encodeLocalName(text), name);
    EXPECT_EQ(holdsRawBytes(text), !name.isValidUtf8());
    if (name.isValidUtf8()) {
      EXPECT_EQ(text, QFile::decodeName(name));
    }
  }
  EXPECT_EQ(readableName(decodeLocalName(kRawName)), QString::fromLatin1(kRawName));
}

TEST(RawFileNames, AreListedReadAndRememberedWithTheirComment) {
  QTemporaryDir roms, data;
  const QByteArray rom = test::gameRom("CAFE").data();
  const RawFile raw(roms.path(), kRawName, rom);
  const QString shown = QString::fromLatin1(kRawName);

  GameCache cache;
  const DirectoryRead first = scanDirectory(roms.path(), cache, [] { return QString("01/02/2003"); });
  ASSERT_EQ(first.games.size(), 1u);
  EXPECT_EQ(first.newCount, 1);
  const ListedGame& game = first.games[0];
  EXPECT_EQ(game.record.gameName, "CAFE");
  EXPECT_EQ(game.record.fileName, shown);
  EXPECT_EQ(encodeLocalName(game.diskName), kRawName);
  EXPECT_EQ(readLocal(joinPath(roms.path(), game.diskName)), rom);

  // The cache knows it by its name on disk, not by the text that name reads as.
  cache.setItem(game.diskName, kFieldComment, "best");
  const QString file = QDir(data.path()).filePath("gbcache.ini");
  cache.saveToFile(file);
  const QByteArray written = test::readFile(file);
  EXPECT_TRUE(written.startsWith("1\r\ncaf\xE9.gb\r\n10\r\nCAFE\r\ncaf\xE9.gb\r\n")) << written.toStdString();
  EXPECT_TRUE(written.endsWith(" " + QByteArray::number(rom.size()) + " raw-name\r\n")) << written.toStdString();

  GameCache next;
  next.loadFromFile(file);
  const DirectoryRead again = scanDirectory(roms.path(), next, [] { return QString("never"); });
  ASSERT_EQ(again.games.size(), 1u);
  EXPECT_EQ(again.cachedCount, 1);
  EXPECT_EQ(again.games[0].record.comment, "best");
  EXPECT_EQ(encodeLocalName(again.games[0].diskName), kRawName);
}

// The game list's path for the selected game, as the cartridge pane, the multi-game builder
// and the emulator pane take it.
class RawNameFromTheList : public testing::EmulatorTest {
protected:
  void SetUp() override {
    EmulatorTest::SetUp();
    rom_ = test::RomBuilder().title("CAFE").seed(7).data();
    raw_.emplace(path("roms"), kRawName, rom_);
    games_.readDirectory(path("roms"));
    games_.reportView()->selectAll();
    const std::vector<DraggedGame> selected = games_.selectedGames();
    ASSERT_EQ(selected.size(), 1u);
    path_ = selected[0].path;
    ASSERT_EQ(encodeLocalName(path_), QFile::encodeName(path("roms")) + '/' + kRawName);
  }
  std::optional<RawFile> raw_;
  GameListPane games_;
  QByteArray rom_;
  QString path_;
};

TEST_F(RawNameFromTheList, IsFlashedBuiltIntoAnImageAndHandedToTheEmulator) {
  test::CartBench bench(test::ChipModel::Flash16Mb);
  ASSERT_TRUE(bench.ops.flashRom(path_));
  EXPECT_TRUE(bench.flashBytes(rom_.size()) == rom_);

  const QString image = path("image.gb");
  writeImage(image, {path_}, {QString::number(rom_.size() / 1024)});
  EXPECT_EQ(test::readFile(image), rom_);

  ASSERT_TRUE(startEmulator(emulator_, emulatorArguments(path_, true)));
  ASSERT_EQ(waitForCalls(1).size(), 1u);
  const QByteArray args = test::readFile(path("calls/" + records().front()));
  EXPECT_EQ(args, encodeLocalName(path_) + '\0');
}

}  // namespace
}  // namespace quelmix
