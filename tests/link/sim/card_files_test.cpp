// The virtual card on disk: flash.bin, sram.bin and card.txt in a folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "link/sim/SimEpp.h"
#include "link/sim/SimProgrammer.h"
#include "support/TestFiles.h"

namespace quelmix::sim {
namespace {

namespace fs = std::filesystem;

// Saves simulated cards into a scratch folder and loads them back, checking the simulator's
// memories and the files left on disk. Some tests let saveCard make the files. Others write them
// by hand, which makes it possible to set up bad cards and saves stopped half way. The folder
// lives as long as one test, so loops over cases reuse it and have to clear it where leftovers
// would matter. The last test also drives the chip over EPP, to tie saving to simulated time.
class SimCardFiles : public ::testing::Test {
protected:
  std::string dir() const { return dir_.path().string(); }

  test::ScopedDir dir_;
};

// Marks sparse bytes of both memories with values taken from their index, so that misplaced or cut
// data shows in a comparison. Flash index 24594 (6 * 4099) gets 24594 >> 4 = 0x601, stored as
// 0x01. Without a chip the flash is empty and its loop does nothing.
void scribble(SimProgrammer& sim) {
  for (std::size_t i = 0; i < sim.flash().size(); i += 4099) sim.flash()[i] = static_cast<std::uint8_t>(i >> 4);
  for (std::size_t i = 0; i < sim.sram().size(); i += 1021) sim.sram()[i] = static_cast<std::uint8_t>(i >> 3);
}

TEST_F(SimCardFiles, RoundTripForEveryChip) {
  // The three cards go into the same folder one after another, so the later saves also replace a
  // card of another size.
  for (auto [chip, word] : {std::pair{ChipModel::Flash4Mb, "4Mb"}, std::pair{ChipModel::Flash16Mb, "16Mb"},
                            std::pair{ChipModel::None, "none"}}) {
    SimProgrammer saved(SimConfig{.chip = chip});
    scribble(saved);
    saved.saveCard(dir());
    EXPECT_EQ(dir_.read("card.txt"), std::string(word) + "\n");
    // file_size throws if the file is absent, so flash.bin has to exist even for the card without
    // a chip.
    EXPECT_EQ(fs::file_size(dir_.path() / "flash.bin"), flashBytes(chip));

    // Starts with a different chip than the saved one, so the load has to change the model and the
    // memory sizes, not just fill the bytes.
    SimProgrammer loaded(SimConfig{.chip = chip == ChipModel::Flash4Mb ? ChipModel::Flash16Mb : ChipModel::Flash4Mb});
    ASSERT_TRUE(loaded.loadCard(dir()));
    EXPECT_EQ(loaded.config().chip, chip);
    EXPECT_EQ(loaded.flash(), saved.flash());
    EXPECT_EQ(loaded.sram(), saved.sram());
  }
  for (const auto& entry : fs::directory_iterator(dir_.path()))
    EXPECT_TRUE(entry.path().extension() != ".tmp" && entry.path().extension() != ".new" &&
                entry.path().filename() != "card-replace.txt")
        << "left behind: " << entry.path();
}

TEST_F(SimCardFiles, FolderWithoutACardLoadsNothing) {
  SimProgrammer sim(SimConfig{.chip = ChipModel::Flash4Mb});
  sim.flash()[7] = 0x07;
  EXPECT_FALSE(sim.loadCard(dir()));
  // A missing folder counts as no card, just like an empty one: the result is false, not a
  // SimCardError.
  EXPECT_FALSE(sim.loadCard((dir_.path() / "not-there").string()));
  EXPECT_EQ(sim.config().chip, ChipModel::Flash4Mb);
  EXPECT_EQ(sim.flash()[7], 0x07);
}

// A card the simulator cannot use is an error that names the file, and nothing changes: not the
// simulator, and not the files (so that no fresh card gets saved over them).
TEST_F(SimCardFiles, UnusableCardsAreClearErrors) {
  struct Case {
    const char* what;
    const char* cardText;  // nullptr: no card.txt
    std::size_t flashSize;
    std::size_t sramSize;  // 0: no sram.bin
    // Text that must occur in the error message.
    const char* mentions;
  };
  // A usable 4Mb card has 0x80000 bytes of flash and 0x8000 of SRAM, a 16Mb card 0x200000 and
  // 0x20000. The second row is a single byte short.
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
    // Files of the case before would spoil this one: an old sram.bin would hide "sram missing", an
    // old card.txt "memories without card.txt".
    fs::remove_all(dir_.path());
    fs::create_directories(dir_.path());
    if (c.cardText) dir_.write("card.txt", c.cardText);
    dir_.write("flash.bin", std::string(c.flashSize, '\x5A'));
    if (c.sramSize) dir_.write("sram.bin", std::string(c.sramSize, '\x00'));

    SimProgrammer sim(SimConfig{.chip = ChipModel::Flash4Mb});
    // Differs from the 0x5A in flash.bin, so a load that copies flash before it has checked the
    // whole card is caught.
    sim.flash()[0] = 0x42;
    try {
      sim.loadCard(dir());
      // Does not stop the test, so the state checks below still run for this case.
      ADD_FAILURE() << c.what << ": no error";
    } catch (const SimCardError& e) {
      EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << c.what << ": " << e.what();
    }
    EXPECT_EQ(sim.config().chip, ChipModel::Flash4Mb) << c.what;
    EXPECT_EQ(sim.flash()[0], 0x42) << c.what;
    EXPECT_EQ(fs::file_size(dir_.path() / "flash.bin"), c.flashSize) << c.what;
  }
}

TEST_F(SimCardFiles, CardTextMayCarrySpaceAroundTheWord) {
  dir_.write("card.txt", "  16Mb \r\n");
  dir_.write("flash.bin", std::string(0x200000, '\x11'));
  dir_.write("sram.bin", std::string(0x20000, '\x22'));
  SimProgrammer sim(SimConfig{.chip = ChipModel::Flash4Mb});
  ASSERT_TRUE(sim.loadCard(dir()));
  EXPECT_EQ(sim.config().chip, ChipModel::Flash16Mb);
  // The last byte of each memory shows that the files were loaded to their full length.
  EXPECT_EQ(sim.flash()[0x1FFFFF], 0x11);
  EXPECT_EQ(sim.sram()[0x1FFFF], 0x22);
}

TEST_F(SimCardFiles, SaveReplacesAnOlderCardAndReportsFailure) {
  SimProgrammer big(SimConfig{.chip = ChipModel::Flash16Mb});
  // The larger card goes first, so the second save must shrink the files; bytes left over from
  // 16Mb would show in the sizes below.
  big.saveCard(dir());
  SimProgrammer small(SimConfig{.chip = ChipModel::Flash4Mb});
  scribble(small);
  small.saveCard(dir());
  EXPECT_EQ(fs::file_size(dir_.path() / "flash.bin"), 0x80000u);
  EXPECT_EQ(fs::file_size(dir_.path() / "sram.bin"), 0x8000u);
  EXPECT_EQ(dir_.read("card.txt"), "4Mb\n");

  dir_.write("blocker", "a file where the card folder should be");
  // First the folder path is itself a file, then its parent is. Both must come out as
  // SimCardError, not as a bare filesystem exception.
  EXPECT_THROW(small.saveCard((dir_.path() / "blocker").string()), SimCardError);
  EXPECT_THROW(small.saveCard((dir_.path() / "blocker" / "card").string()), SimCardError);
}

// Every state a save can be ended in (the program killed between two steps) reads as the old
// card or the new one, whole, and leaves no file of the replacement behind.
TEST_F(SimCardFiles, ASaveCutShortLeavesTheOldCardOrTheNewOne) {
  // Each file has its own fill byte and the two cards differ in size, so a mix of old and new
  // parts cannot pass.
  const std::string oldFlash(0x80000, '\x11'), oldSram(0x8000, '\x22');
  const std::string newFlash(0x200000, '\x33'), newSram(0x20000, '\x44');
  struct Case {
    const char* when;
    std::vector<const char*> staged;   // .new files written
    bool complete;                     // card-replace.txt made
    std::vector<const char*> renamed;  // of the staged ones, already in place
    bool readsNew;
  };
  // The marker decides: without it the staged files are dropped and the old card stands, with it
  // the replacement is carried through. In the last two rows some .new files are already gone,
  // which must not count as an error.
  const Case cases[] = {
      {"while the new flash is written", {"flash.bin"}, false, {}, false},
      {"before the marker", {"flash.bin", "sram.bin", "card.txt"}, false, {}, false},
      {"right after the marker", {"flash.bin", "sram.bin", "card.txt"}, true, {}, true},
      {"between two renames", {"flash.bin", "sram.bin", "card.txt"}, true, {"flash.bin"}, true},
      {"before the marker goes",
       {"flash.bin", "sram.bin", "card.txt"},
       true,
       {"flash.bin", "sram.bin", "card.txt"},
       true},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir_.path());
    dir_.write("flash.bin", oldFlash);
    dir_.write("sram.bin", oldSram);
    dir_.write("card.txt", "4Mb\n");
    const std::map<std::string, std::string> next = {
        {"flash.bin", newFlash}, {"sram.bin", newSram}, {"card.txt", "16Mb\n"}};
    for (const char* name : c.staged) dir_.write(std::string(name) + ".new", next.at(name));
    if (c.complete) dir_.write("card-replace.txt", "replacing\n");
    for (const char* name : c.renamed) fs::rename(dir_.path() / (std::string(name) + ".new"), dir_.path() / name);

    SimProgrammer sim;
    // Loading is what does the recovery; the folder is checked for leftovers only after it.
    ASSERT_TRUE(sim.loadCard(dir())) << c.when;
    EXPECT_EQ(sim.config().chip, c.readsNew ? ChipModel::Flash16Mb : ChipModel::Flash4Mb) << c.when;
    EXPECT_EQ(std::string(sim.flash().begin(), sim.flash().end()), c.readsNew ? newFlash : oldFlash) << c.when;
    EXPECT_EQ(std::string(sim.sram().begin(), sim.sram().end()), c.readsNew ? newSram : oldSram) << c.when;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path())) names.push_back(entry.path().filename().string());
    // directory_iterator gives no fixed order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"card.txt", "flash.bin", "sram.bin"})) << c.when;
  }
}

TEST_F(SimCardFiles, SaveSeesAChipOperationWhoseTimeHasPassed) {
  SimProgrammer sim(SimConfig{.chip = ChipModel::Flash16Mb});
  // All zeros, so 0xFF in the saved file can only come from the erase.
  std::fill(sim.flash().begin(), sim.flash().end(), 0x00);
  testing::SimEpp epp(sim);
  epp.command16Mb({0x80, 0xAA, 0x55, 0x10});
  // Time passes in accesses that never reach the chip.
  for (std::uint32_t i = 0; i < sim.config().timing.erase16MbMicros; ++i) sim.portOut(0x378, 0x00);
  // No access has reached the chip since its time ran out, so the save itself must bring the erase
  // to its end before it writes the flash.
  sim.saveCard(dir());
  EXPECT_EQ(dir_.read("flash.bin"), std::string(0x200000, '\xFF'));
}

}  // namespace
}  // namespace quelmix::sim
