// The virtual card on disk: flash.bin, sram.bin and card.txt in a folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "SimEpp.h"
#include "cart/sim/SimProgrammer.h"
#include "support/TestFiles.h"

namespace quelmix::sim {
namespace {

namespace fs = std::filesystem;

// Checks that a simulated card survives a trip to a folder and back, and that a folder in a bad or
// half-replaced state is handled without loss. Tests either let SaveCard write the folder or lay
// out its files by hand, then call LoadCard on a second simulator and compare chip model, flash
// and SRAM. LoadCard has three outcomes here: true for a card taken over, false for a folder with
// no card, and SimCardError for one it cannot use. The temporary folder is shared by all steps of
// one test, so loops that need a clean start empty it themselves.
class SimCardFiles : public ::testing::Test {
protected:
  std::string Dir() const { return dir_.Path().string(); }

  test::ScopedDir dir_;
};

// Marks both memories sparsely with values that depend on the position, so that shifted or swapped
// contents compare unequal. The strides are not powers of two, so the marks drift through the
// pages: flash byte 24594 gets 24594 >> 4 = 1537, stored as 0x01, and SRAM byte 1021 gets 127. A
// card without a chip has an empty flash, and its loop then does nothing.
void Scribble(SimProgrammer& sim) {
  for (std::size_t i = 0; i < sim.Flash().size(); i += 4099) sim.Flash()[i] = static_cast<std::uint8_t>(i >> 4);
  for (std::size_t i = 0; i < sim.Sram().size(); i += 1021) sim.Sram()[i] = static_cast<std::uint8_t>(i >> 3);
}

TEST_F(SimCardFiles, RoundTripForEveryChip) {
  for (auto [chip, word] : {std::pair{ChipModel::Flash4Mb, "4Mb"}, std::pair{ChipModel::Flash16Mb, "16Mb"},
                            std::pair{ChipModel::None, "none"}}) {
    SimProgrammer saved(SimConfig{.chip = chip});
    Scribble(saved);
    saved.SaveCard(Dir());
    EXPECT_EQ(dir_.Read("card.txt"), std::string(word) + "\n");
    // file_size throws when the file is missing, so a card without a chip must have a flash.bin
    // too.
    EXPECT_EQ(fs::file_size(dir_.Path() / "flash.bin"), FlashBytes(chip));

    // The loading simulator starts with a different chip than the saved one, so the comparisons
    // below hold only if LoadCard also switches the model and resizes the memories.
    SimProgrammer loaded(SimConfig{.chip = chip == ChipModel::Flash4Mb ? ChipModel::Flash16Mb : ChipModel::Flash4Mb});
    ASSERT_TRUE(loaded.LoadCard(Dir()));
    EXPECT_EQ(loaded.Config().chip, chip);
    EXPECT_EQ(loaded.Flash(), saved.Flash());
    EXPECT_EQ(loaded.Sram(), saved.Sram());
  }
  // The folder is not emptied between the three chips, so the second and third save each replaced
  // an existing card, and their temporary files must be gone as well.
  for (const auto& entry : fs::directory_iterator(dir_.Path()))
    EXPECT_TRUE(entry.path().extension() != ".tmp" && entry.path().extension() != ".new" &&
                entry.path().filename() != "card-replace.txt")
        << "left behind: " << entry.path();
}

TEST_F(SimCardFiles, FolderWithoutACardLoadsNothing) {
  SimProgrammer sim(SimConfig{.chip = ChipModel::Flash4Mb});
  // A marked byte shows a load that resets the memory before it finds out that there is no card.
  sim.Flash()[7] = 0x07;
  EXPECT_FALSE(sim.LoadCard(Dir()));
  EXPECT_FALSE(sim.LoadCard((dir_.Path() / "not-there").string()));
  EXPECT_EQ(sim.Config().chip, ChipModel::Flash4Mb);
  EXPECT_EQ(sim.Flash()[7], 0x07);
}

// A card the simulator cannot use is an error that names the file, and nothing changes: not the
// simulator, and not the files (so that no fresh card gets saved over them).
TEST_F(SimCardFiles, UnusableCardsAreClearErrors) {
  struct Case {
    const char* what;
    const char* cardText;  // nullptr: no card.txt
    std::size_t flashSize;
    std::size_t sramSize;  // 0: no sram.bin
    // Text that must appear somewhere in the error message.
    const char* mentions;
  };
  // Each row breaks one thing about an otherwise matching card. The matching sizes are 0x80000
  // flash with 0x8000 SRAM for 4Mb, and 0x200000 with 0x20000 for 16Mb, so 0x1FFFFF is a flash
  // file one byte short.
  const Case cases[] = {
      {"flash of the wrong size", "4Mb", 0x200000, 0x8000, "flash.bin"},
      {"flash cut short", "16Mb\n", 0x1FFFFF, 0x20000, "flash.bin"},
      {"sram of the wrong size", "16Mb", 0x200000, 0x8000, "sram.bin"},
      {"sram missing", "4Mb", 0x80000, 0, "sram.bin"},
      {"unknown chip word", "8Mb", 0x80000, 0x8000, "8Mb"},
      {"empty card.txt", "", 0x80000, 0x8000, "card.txt"},
      {"memories without card.txt", nullptr, 0x80000, 0x8000, "card.txt"},
      {"flash on a card without a chip", "none", 0x80000, 0x8000, "flash.bin"},
  };
  for (const Case& c : cases) {
    // Files of the row before must not survive: the row without sram.bin would otherwise find an
    // old one.
    fs::remove_all(dir_.Path());
    fs::create_directories(dir_.Path());
    if (c.cardText) dir_.Write("card.txt", c.cardText);
    dir_.Write("flash.bin", std::string(c.flashSize, '\x5A'));
    if (c.sramSize) dir_.Write("sram.bin", std::string(c.sramSize, '\x00'));

    SimProgrammer sim(SimConfig{.chip = ChipModel::Flash4Mb});
    // flash.bin is filled with 0x5A, so this byte changes if the flash is taken over before the
    // SRAM file is checked. The "sram missing" row depends on it, since its chip word equals the
    // model already set.
    sim.Flash()[0] = 0x42;
    try {
      sim.LoadCard(Dir());
      // Reached when LoadCard returns true or false: reporting "no card" for these folders is a
      // failure too.
      ADD_FAILURE() << c.what << ": no error";
    } catch (const SimCardError& e) {
      EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << c.what << ": " << e.what();
    }
    EXPECT_EQ(sim.Config().chip, ChipModel::Flash4Mb) << c.what;
    EXPECT_EQ(sim.Flash()[0], 0x42) << c.what;
    EXPECT_EQ(fs::file_size(dir_.Path() / "flash.bin"), c.flashSize) << c.what;
  }
}

TEST_F(SimCardFiles, CardTextMayCarrySpaceAroundTheWord) {
  dir_.Write("card.txt", "  16Mb \r\n");
  dir_.Write("flash.bin", std::string(0x200000, '\x11'));
  dir_.Write("sram.bin", std::string(0x20000, '\x22'));
  SimProgrammer sim(SimConfig{.chip = ChipModel::Flash4Mb});
  ASSERT_TRUE(sim.LoadCard(Dir()));
  EXPECT_EQ(sim.Config().chip, ChipModel::Flash16Mb);
  // The last byte of each memory shows that the files were read to their full length.
  EXPECT_EQ(sim.Flash()[0x1FFFFF], 0x11);
  EXPECT_EQ(sim.Sram()[0x1FFFF], 0x22);
}

TEST_F(SimCardFiles, SaveReplacesAnOlderCardAndReportsFailure) {
  SimProgrammer big(SimConfig{.chip = ChipModel::Flash16Mb});
  big.SaveCard(Dir());
  SimProgrammer small(SimConfig{.chip = ChipModel::Flash4Mb});
  Scribble(small);
  // The new card is smaller than the one it replaces. Overwriting in place without truncating
  // would leave flash.bin at 0x200000 bytes, a size that does not fit the word 4Mb.
  small.SaveCard(Dir());
  EXPECT_EQ(fs::file_size(dir_.Path() / "flash.bin"), 0x80000u);
  EXPECT_EQ(fs::file_size(dir_.Path() / "sram.bin"), 0x8000u);
  EXPECT_EQ(dir_.Read("card.txt"), "4Mb\n");

  // A regular file stands where a folder is needed, so saving must fail both at that path and at a
  // path below it.
  dir_.Write("blocker", "a file where the card folder should be");
  EXPECT_THROW(small.SaveCard((dir_.Path() / "blocker").string()), SimCardError);
  EXPECT_THROW(small.SaveCard((dir_.Path() / "blocker" / "card").string()), SimCardError);
}

// Every state a save can be ended in (the program killed between two steps) reads as the old
// card or the new one, whole, and leaves no file of the replacement behind.
TEST_F(SimCardFiles, ASaveCutShortLeavesTheOldCardOrTheNewOne) {
  // The four fill bytes and the sizes all differ, so a load that mixes old and new files cannot
  // pass as either card.
  const std::string oldFlash(0x80000, '\x11'), oldSram(0x8000, '\x22');
  const std::string newFlash(0x200000, '\x33'), newSram(0x20000, '\x44');
  struct Case {
    const char* when;
    std::vector<const char*> staged;   // .new files written
    bool complete;                     // card-replace.txt made
    std::vector<const char*> renamed;  // of the staged ones, already in place
    // True exactly in the rows where the marker exists: the marker decides which card counts, not
    // how many files are staged.
    bool readsNew;
  };
  const Case cases[] = {
      {"while the new flash is written", {"flash.bin"}, false, {}, false},
      {"before the marker", {"flash.bin", "sram.bin", "card.txt"}, false, {}, false},
      {"right after the marker", {"flash.bin", "sram.bin", "card.txt"}, true, {}, true},
      {"between two renames", {"flash.bin", "sram.bin", "card.txt"}, true, {"flash.bin"}, true},
      {"before the marker goes", {"flash.bin", "sram.bin", "card.txt"}, true, {"flash.bin", "sram.bin", "card.txt"}, true},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir_.Path());
    dir_.Write("flash.bin", oldFlash);
    dir_.Write("sram.bin", oldSram);
    dir_.Write("card.txt", "4Mb\n");
    const std::map<std::string, std::string> next = {{"flash.bin", newFlash}, {"sram.bin", newSram}, {"card.txt", "16Mb\n"}};
    for (const char* name : c.staged) dir_.Write(std::string(name) + ".new", next.at(name));
    if (c.complete) dir_.Write("card-replace.txt", "replacing\n");
    // The rename takes the .new file away, so a load that finishes the replacement has to accept
    // that some staged files are already in place.
    for (const char* name : c.renamed) fs::rename(dir_.Path() / (std::string(name) + ".new"), dir_.Path() / name);

    SimProgrammer sim;
    ASSERT_TRUE(sim.LoadCard(Dir())) << c.when;
    EXPECT_EQ(sim.Config().chip, c.readsNew ? ChipModel::Flash16Mb : ChipModel::Flash4Mb) << c.when;
    EXPECT_EQ(std::string(sim.Flash().begin(), sim.Flash().end()), c.readsNew ? newFlash : oldFlash) << c.when;
    EXPECT_EQ(std::string(sim.Sram().begin(), sim.Sram().end()), c.readsNew ? newSram : oldSram) << c.when;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.Path())) names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    // LoadCard does the tidying itself: it finishes a marked replacement and discards an unmarked
    // one.
    EXPECT_EQ(names, (std::vector<std::string>{"card.txt", "flash.bin", "sram.bin"})) << c.when;
  }
}

TEST_F(SimCardFiles, SaveSeesAChipOperationWhoseTimeHasPassed) {
  SimProgrammer sim(SimConfig{.chip = ChipModel::Flash16Mb});
  // Starts from all zeros, so that an erase which was not carried out would show in the saved
  // file.
  std::fill(sim.Flash().begin(), sim.Flash().end(), 0x00);
  testing::SimEpp epp(sim);
  // These are cycles three to six of the chip erase; Command16Mb sends the two unlock cycles
  // before them.
  epp.Command16Mb({0x80, 0xAA, 0x55, 0x10});
  // Time passes in accesses that never reach the chip.
  for (std::uint32_t i = 0; i < sim.Config().timing.erase16MbMicros; ++i) sim.PortOut(0x378, 0x00);
  // No read has polled the chip since the erase began, so the save itself has to bring the flash
  // up to date with the clock before writing it.
  sim.SaveCard(Dir());
  EXPECT_EQ(dir_.Read("flash.bin"), std::string(0x200000, '\xFF'));
}

}  // namespace
}  // namespace quelmix::sim
