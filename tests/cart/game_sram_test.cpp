// Save files of the size the game's header gives, as emulators keep them.
#include <gtest/gtest.h>

#include <QDir>

#include "CartBench.h"

namespace quelmix::test {
namespace {

// Each test gets a fresh card with patterned SRAM and a snapshot folder of its own, so a load that
// changes the card leaves a file there to be counted.
class GameSram : public testing::Test {
protected:
  GameSram() {
    bench.FillSram();
    bench.ops.SetSnapshotDir(bench.Path("snapshots"));
  }
  // Rewrites the whole flash but not the SRAM, so a test can change games and keep the save bytes.
  void PutGame(std::uint8_t ramCode) { bench.PutOnCard(RomBuilder().CartType(0x1B).RamSizeCode(ramCode).Bytes()); }
  // A snapshot folder that was never created lists as empty and counts as 0.
  int Snapshots() const { return int(QDir(bench.Path("snapshots")).entryList(QDir::Files).size()); }
  // A file as an emulator writes it: the save, then its clock bytes.
  QString EmulatorSave(const QString& name, int size, int clockBytes = 0) {
    QByteArray bytes(size, '\0');
    // The step of 13 sets the file apart from FillSram's step of 7: in bank 0 the two patterns
    // agree at only one byte in 128 (42, 170 and so on), so a load that wrote nothing would show.
    for (int i = 0; i < size; ++i) bytes[i] = char(i * 13 + 5);
    return WriteFile(bench.Path(name), bytes + QByteArray(clockBytes, char(0xC1)));
  }
  CartBench bench;  // the 16Mb card: 16 banks, 128 KB of SRAM
};

TEST_F(GameSram, SaveAndLoadTheHeadersSize) {
  // The codes do not rise with the sizes: 5 is 64 KB and 4 is 128 KB. Code 5 is accepted here
  // although JudgeHeader answers it with a RAM size error.
  const struct {
    std::uint8_t code;
    int bytes;
  } cases[] = {{1, 2048}, {2, 8192}, {3, 32768}, {5, 65536}, {4, 131072}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    PutGame(c.code);
    bench.FillSram();
    // The bench is shared by all rows and its host keeps adding messages, so each row starts from
    // an empty list.
    bench.host.messages.clear();
    // Taken before the save and used again after the load, so it also serves as the expected
    // content past the game's RAM.
    const QByteArray card = bench.SramBytes(0, 16);
    const QString saved = bench.Path("saved.sav");
    ASSERT_TRUE(bench.ops.SaveGameSram(saved));
    EXPECT_EQ(ReadFile(saved), card.left(c.bytes));

    const QString file = EmulatorSave("game.srm", c.bytes);
    ASSERT_TRUE(bench.ops.LoadGameSram(file));
    // The file lands at the start; whatever lies past the game's RAM, even in bank 0, is kept.
    EXPECT_EQ(bench.SramBytes(0, 16), ReadFile(file) + card.mid(c.bytes));
    const std::string size = "Game save size: " + std::to_string(c.bytes / 1024) + " KB.";
    // The size is announced twice, once by the save and once by the load.
    EXPECT_EQ(bench.Texts(), (Texts{size, size}));
  }
}

TEST_F(GameSram, ClockBytesAfterTheSaveStayOutOfTheSram) {
  PutGame(3);
  // With 48 clock bytes the file has 32816 bytes, of which the first 32768 go to the card.
  for (int clock : {48, 44}) {
    SCOPED_TRACE(clock);
    bench.host.messages.clear();
    const QByteArray card = bench.SramBytes(0, 16);
    const QString file = EmulatorSave("pokemon.sav", 32768, clock);
    ASSERT_TRUE(bench.ops.LoadGameSram(file));
    EXPECT_EQ(bench.SramBytes(0, 16), ReadFile(file).left(32768) + card.mid(32768));
    EXPECT_EQ(bench.Texts(), (Texts{"Game save size: 32 KB.", "The last " + std::to_string(clock) + " bytes of " +
                                                                  file.toStdString() +
                                                                  " are clock data; they were not written to the card."}));
    EXPECT_EQ(bench.host.messages.back().colour, clMsgProgress);
  }
}

// The sizes sit next to the accepted ones: 8192 + 47 is one byte short of a save with 48 clock
// bytes. 131072 + 48 would fit the card without its clock bytes, but the whole file's size is held
// against the card's 128 KB first.
TEST_F(GameSram, FilesOfOtherSizesAreRefusedWhole) {
  PutGame(2);  // 8 KB
  const struct {
    int size;
    const char* says;
  } cases[] = {
      {4096, "holds 4096 bytes, less than the game's 8 KB of save RAM; nothing was written."},
      {0, "holds 0 bytes, less than the game's 8 KB of save RAM; nothing was written."},
      {8192 + 47, "holds 8239 bytes, not the game's 8 KB of save RAM, with or without clock data; nothing was written."},
      {32768, "holds 32768 bytes, not the game's 8 KB of save RAM, with or without clock data; nothing was written."},
      {131072 + 48, "holds 131120 bytes, more than the card's 128 KB of SRAM; nothing was written."},
  };
  const QByteArray before = bench.SramBytes(0, 16);
  for (const auto& c : cases) {
    bench.host.messages.clear();
    const QString file = EmulatorSave("odd.sav", c.size);
    EXPECT_FALSE(bench.ops.LoadGameSram(file)) << c.size;
    EXPECT_EQ(bench.Texts(), (Texts{"Game save size: 8 KB.", file.toStdString() + " " + c.says}));
  }
  // Compared once after all rows, so a write by any of them would show.
  EXPECT_EQ(bench.SramBytes(0, 16), before);
  EXPECT_EQ(Snapshots(), 0);  // a refused file changes nothing, so nothing needed keeping
}

TEST_F(GameSram, HeadersThatGiveNoUsableSize) {
  const QString file = bench.Path("none.sav");
  PutGame(0);
  EXPECT_FALSE(bench.ops.SaveGameSram(file));
  EXPECT_EQ(bench.Texts(), Texts{"The game on the card has no save RAM (RAM size code 0)."});

  bench.host.messages.clear();
  // An empty image leaves all of the flash at 0xFF, so the logo check fails before a RAM code is
  // looked at.
  bench.PutOnCard({});  // an erased card
  EXPECT_FALSE(bench.ops.SaveGameSram(file));
  EXPECT_EQ(bench.Texts(), Texts{"No gameboy game present."});
  EXPECT_FALSE(CartBench::Exists(file));

  CartBench small(ChipModel::Flash4Mb);  // 4 banks, 32 KB
  small.PutOnCard(RomBuilder().RamSizeCode(4).Bytes());
  // The file has exactly the size that code 4 asks for, so the card's 32 KB is the only reason
  // left to refuse it.
  EXPECT_FALSE(small.ops.LoadGameSram(EmulatorSave("big.sav", 131072)));
  EXPECT_EQ(small.Texts(), Texts{"The game's header asks for 128 KB of save RAM; the card has 32 KB."});
}

TEST_F(GameSram, LoadKeepsASnapshotOfTheWholeSram) {
  PutGame(2);
  const QByteArray before = bench.SramBytes(0, 16);
  ASSERT_TRUE(bench.ops.LoadGameSram(EmulatorSave("game.sav", 8192)));
  ASSERT_EQ(Snapshots(), 1);
  // The snapshot holds all 128 KB as they were before the load, though the load replaced only the
  // first 8 KB.
  EXPECT_EQ(ReadFile(bench.ops.LastSnapshot()), before);
}

}  // namespace
}  // namespace quelmix::test
