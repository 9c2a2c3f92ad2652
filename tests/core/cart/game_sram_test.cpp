// Save files of the size the game's header gives, as emulators keep them.
#include <gtest/gtest.h>

#include <QDir>

#include "core/cart/CartBench.h"

namespace quelmix::test {
namespace {

// Checks saving and loading of a game's save RAM, where the size moved comes from the RAM size
// code in the header of the game on the card. Each test puts a game with a chosen code on the
// card, runs saveGameSram or loadGameSram, and compares files, SRAM and messages with what was
// there before. Messages pile up in the bench's host, so a test that checks them more than once
// clears them in between. The fixture sets a snapshot directory, so a load that goes ahead leaves
// a copy there that can be counted.
class GameSram : public testing::Test {
protected:
  GameSram() {
    bench.fillSram();
    bench.ops.setSnapshotDir(bench.path("snapshots"));
  }
  void putGame(std::uint8_t ramCode) { bench.putOnCard(RomBuilder().cartType(0x1B).ramSizeCode(ramCode).bytes()); }
  // A directory that does not exist yet lists as empty, so this gives 0 before the first snapshot.
  int snapshots() const { return int(QDir(bench.path("snapshots")).entryList(QDir::Files).size()); }
  // A file as an emulator writes it: the save, then its clock bytes.
  QString emulatorSave(const QString& name, int size, int clockBytes = 0) {
    QByteArray bytes(size, '\0');
    // 13 is odd, so any 256 bytes in a row are all different and a save landing a few bytes off
    // fails the comparison.
    for (int i = 0; i < size; ++i) bytes[i] = char(i * 13 + 5);
    return writeFile(bench.path(name), bytes + QByteArray(clockBytes, char(0xC1)));
  }
  CartBench bench;  // the 16Mb card: 16 banks, 128 KB of SRAM
};

TEST_F(GameSram, SaveAndLoadTheHeadersSize) {
  const struct {
    // The codes do not rise with the size: 4 means 128 KB and 5 means 64 KB.
    std::uint8_t code;
    int bytes;
  } cases[] = {{1, 2048}, {2, 8192}, {3, 32768}, {5, 65536}, {4, 131072}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    putGame(c.code);
    // The load of the previous round overwrote the start of the SRAM, so it is filled again.
    bench.fillSram();
    bench.host.messages.clear();
    const QByteArray card = bench.sramBytes(0, 16);
    const QString saved = bench.path("saved.sav");
    ASSERT_TRUE(bench.ops.saveGameSram(saved));
    EXPECT_EQ(readFile(saved), card.left(c.bytes));

    const QString file = emulatorSave("game.srm", c.bytes);
    ASSERT_TRUE(bench.ops.loadGameSram(file));
    // The file lands at the start; whatever lies past the game's RAM, even in bank 0, is kept.
    EXPECT_EQ(bench.sramBytes(0, 16), readFile(file) + card.mid(c.bytes));
    const std::string size = "Game save size: " + std::to_string(c.bytes / 1024) + " KB.";
    // One line comes from the save and the same line again from the load.
    EXPECT_EQ(bench.texts(), (Texts{size, size}));
  }
}

TEST_F(GameSram, ClockBytesAfterTheSaveStayOutOfTheSram) {
  putGame(3);
  // With 48 clock bytes the file holds 32816 bytes, of which only the first 32768 may reach the
  // card.
  for (int clock : {48, 44}) {
    SCOPED_TRACE(clock);
    bench.host.messages.clear();
    const QByteArray card = bench.sramBytes(0, 16);
    const QString file = emulatorSave("pokemon.sav", 32768, clock);
    ASSERT_TRUE(bench.ops.loadGameSram(file));
    EXPECT_EQ(bench.sramBytes(0, 16), readFile(file).left(32768) + card.mid(32768));
    EXPECT_EQ(bench.texts(),
              (Texts{"Game save size: 32 KB.", "The last " + std::to_string(clock) + " bytes of " + file.toStdString() +
                                                   " are clock data; they were not written to the card."}));
    EXPECT_EQ(bench.host.messages.back().colour, kMessageProgress);
  }
}

TEST_F(GameSram, FilesOfOtherSizesAreRefusedWhole) {
  putGame(2);  // 8 KB
  const struct {
    // 8239 bytes is one short of the save plus 48 clock bytes; 32768 would fit the card but not
    // this game.
    int size;
    const char* says;
  } cases[] = {
      {4096, "holds 4096 bytes, less than the game's 8 KB of save RAM; nothing was written."},
      {0, "holds 0 bytes, less than the game's 8 KB of save RAM; nothing was written."},
      {8192 + 47,
       "holds 8239 bytes, not the game's 8 KB of save RAM, with or without clock data; nothing was written."},
      {32768, "holds 32768 bytes, not the game's 8 KB of save RAM, with or without clock data; nothing was written."},
      {131072 + 48, "holds 131120 bytes, more than the card's 128 KB of SRAM; nothing was written."},
  };
  const QByteArray before = bench.sramBytes(0, 16);
  for (const auto& c : cases) {
    bench.host.messages.clear();
    const QString file = emulatorSave("odd.sav", c.size);
    EXPECT_FALSE(bench.ops.loadGameSram(file)) << c.size;
    EXPECT_EQ(bench.texts(), (Texts{"Game save size: 8 KB.", file.toStdString() + " " + c.says}));
  }
  // Read once before the loop and compared after it, so a write by any of the refused files shows
  // here.
  EXPECT_EQ(bench.sramBytes(0, 16), before);
  EXPECT_EQ(snapshots(), 0);  // a refused file changes nothing, so nothing needed keeping
}

TEST_F(GameSram, HeadersThatGiveNoUsableSize) {
  const QString file = bench.path("none.sav");
  putGame(0);
  EXPECT_FALSE(bench.ops.saveGameSram(file));
  EXPECT_EQ(bench.texts(), Texts{"The game on the card has no save RAM (RAM size code 0)."});

  bench.host.messages.clear();
  bench.putOnCard({});  // an erased card
  EXPECT_FALSE(bench.ops.saveGameSram(file));
  EXPECT_EQ(bench.texts(), Texts{"No gameboy game present."});
  EXPECT_FALSE(CartBench::exists(file));

  CartBench small(ChipModel::Flash4Mb);  // 4 banks, 32 KB
  small.putOnCard(RomBuilder().ramSizeCode(4).bytes());
  // The file has exactly the size the header asks for, so only the card's 32 KB can be the reason
  // to refuse it.
  EXPECT_FALSE(small.ops.loadGameSram(emulatorSave("big.sav", 131072)));
  EXPECT_EQ(small.texts(), Texts{"The game's header asks for 128 KB of save RAM; the card has 32 KB."});
}

TEST_F(GameSram, LoadKeepsASnapshotOfTheWholeSram) {
  putGame(2);
  const QByteArray before = bench.sramBytes(0, 16);
  ASSERT_TRUE(bench.ops.loadGameSram(emulatorSave("game.sav", 8192)));
  ASSERT_EQ(snapshots(), 1);
  EXPECT_EQ(readFile(bench.ops.lastSnapshot()), before);
}

}  // namespace
}  // namespace quelmix::test
