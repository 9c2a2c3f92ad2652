// Both flash chips' command sets, busy behaviour and programming rules, driven by raw EPP
// traffic through the programmer.
#include <gtest/gtest.h>

#include <algorithm>

#include "link/sim/SimEpp.h"
#include "link/sim/SimProgrammer.h"

namespace quelmix::sim {
namespace {

using testing::SimEpp;

// Sends command sequences to the simulated flash chips and checks the stored bytes, the status
// reads, the timing and the injected faults. Card joins a simulator with a SimEpp driver and hides
// the differences between the chips, so the SimBothChips tests can run the same steps on both. A
// typical test programs or erases, polls while the chip is busy, lets simulated time pass and then
// looks at the flash array. Time passes through port accesses as well as advanceMicros. After an
// operation the 16Mb chip goes on answering with status until reset16Mb, so a reset must come
// before array reads.
std::vector<std::uint8_t> pattern(std::size_t n, unsigned seed) {
  std::vector<std::uint8_t> data(n);
  for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<std::uint8_t>((i * 37 + seed * 101 + (i >> 3)) ^ 0xA5);
  return data;
}

// Copies n bytes from position at. Nothing is range checked, so at + n must not exceed v.size().
std::vector<std::uint8_t> slice(const std::vector<std::uint8_t>& v, std::size_t at, std::size_t n) {
  return {v.begin() + static_cast<std::ptrdiff_t>(at), v.begin() + static_cast<std::ptrdiff_t>(at + n)};
}

// A card with the given chip and the programmer open (mode 0x80).
struct Card {
  explicit Card(ChipModel chip) : sim(SimConfig{.chip = chip}), epp(sim) {
    epp.mode(0x00);
    epp.mode(0x80);
  }
  bool is16Mb() const { return sim.config().chip == ChipModel::Flash16Mb; }
  // Bytes that one program command accepts; the chip starts programming by itself once they are
  // loaded.
  std::uint32_t pageSize() const { return is16Mb() ? 128 : 256; }
  std::uint32_t programMicros() const {
    return is16Mb() ? sim.config().timing.halfPage16MbMicros : sim.config().timing.page4MbMicros;
  }
  // Sends the program command and leaves the chip waiting for data. The 4Mb chip sees the unlock
  // cycles at 0x5555 and 0x2AAA, the 16Mb chip at the doubled byte offsets 0xAAAA and 0x5554.
  void unlock() {
    if (is16Mb())
      epp.command16Mb({0xA0});
    else
      epp.command4Mb({0xA0});
  }
  // Loads the data but does not wait for the chip; the caller polls or advances time. The bank is
  // selected once, from offset, so the block must stay inside one 16 KiB bank. Data longer than a
  // page is sent on unchanged.
  void program(std::uint32_t offset, const std::vector<std::uint8_t>& data) {
    unlock();
    epp.flashBlock(offset, data);
  }
  void erase() {
    if (is16Mb())
      epp.command16Mb({0x80, 0xAA, 0x55, 0x10});
    else
      epp.command4Mb({0x80, 0xAA, 0x55, 0x10});
  }
  void reset16Mb() { epp.command16Mb({0xF0}); }
  // A read cycle at the held address, as completion polls make.
  std::uint8_t poll() { return epp.read(3); }

  // epp keeps a reference to sim, so sim is declared first and is destroyed last.
  SimProgrammer sim;
  SimEpp epp;
};

TEST(Sim4Mb, IdentificationEntryAndExit) {
  Card card(ChipModel::Flash4Mb);
  // Differ from the identification codes, so a read tells whether the chip answers with its codes
  // or with the array.
  card.sim.flash()[0] = 0x12;
  card.sim.flash()[1] = 0x34;
  card.epp.mode(0x00);  // the link starts identification right after closing
  card.epp.command4Mb({0x80, 0xAA, 0x55, 0x60});
  EXPECT_EQ(card.epp.cartRead(0x0000), 0xDA);
  EXPECT_EQ(card.epp.cartRead(0x0001), 0x46);
  card.epp.command4Mb({0xF0});
  EXPECT_EQ(card.epp.cartRead(0x0000), 0x12);
  EXPECT_EQ(card.epp.cartRead(0x0001), 0x34);
  card.epp.command16Mb({0x90});  // the other chip's command means nothing here
  // The 16Mb sequence puts its unlock cycles at 0xAAAA and 0x5554, which are not this chip's
  // unlock addresses.
  EXPECT_EQ(card.epp.cartRead(0x0000), 0x12);
}

TEST(Sim16Mb, IdentificationUntilReset) {
  Card card(ChipModel::Flash16Mb);
  card.sim.flash()[0] = 0x12;
  // Marks byte 2 because the device code appears there: this chip counts in words, and word 1 is
  // byte 0x0002.
  card.sim.flash()[2] = 0x56;
  card.epp.command4Mb({0x80, 0xAA, 0x55, 0x60});  // the 4Mb probe comes first and must do nothing
  EXPECT_EQ(card.epp.cartRead(0x0000), 0x12);
  card.epp.command16Mb({0x90});
  EXPECT_EQ(card.epp.cartRead(0x0000), 0xC2);
  EXPECT_EQ(card.epp.cartRead(0x0001), 0x00) << "the device code is at 0x0002, not 0x0001";
  EXPECT_EQ(card.epp.cartRead(0x0002), 0xF1);
  EXPECT_EQ(card.epp.cartRead(0x0000), 0xC2) << "stays in identification";
  card.reset16Mb();
  EXPECT_EQ(card.epp.cartRead(0x0000), 0x12);
  EXPECT_EQ(card.epp.cartRead(0x0002), 0x56);
}

TEST(Sim4Mb, PageWriteTogglesWhileBusyAndRewritesThePage) {
  Card card(ChipModel::Flash4Mb);
  auto& flash = card.sim.flash();
  // Covers the target page and its neighbours. From zeros, ANDing could never bring back a set
  // bit, so matching data proves that the page was erased first.
  std::fill(flash.begin() + 0x4000, flash.begin() + 0x4400, 0x00);  // already programmed
  const auto data = pattern(256, 1);
  card.program(0x4100, data);

  const std::uint8_t first = card.poll(), second = card.poll();
  EXPECT_NE(first & 0x40, second & 0x40) << "DQ6 toggles while busy";
  // The last byte of this pattern is 0xFA, with bit 7 set, so a busy read must show bit 7 clear.
  EXPECT_EQ(first & 0x80, ~data[255] & 0x80) << "DQ7 is the complement of the last byte";
  card.sim.advanceMicros(card.programMicros());
  EXPECT_EQ(card.poll(), card.poll()) << "stable once done";

  EXPECT_EQ(slice(flash, 0x4100, 256), data) << "the page is rewritten, not ANDed";
  EXPECT_EQ(card.epp.flashBlockRead(0x4100, 256), data);
  // The erase that comes with a page write must stop at the page borders.
  EXPECT_EQ(slice(flash, 0x4000, 256), std::vector<std::uint8_t>(256, 0x00));
  EXPECT_EQ(slice(flash, 0x4200, 256), std::vector<std::uint8_t>(256, 0x00));
  // Counts the chip's own busy time, one page here, whatever time the polls and port traffic took.
  EXPECT_EQ(card.sim.busyMicros(), card.programMicros());
}

TEST(Sim16Mb, HalfPageProgramClearsBitsAndReportsStatusUntilReset) {
  Card card(ChipModel::Flash16Mb);
  auto& flash = card.sim.flash();
  // Fills two half pages, of which only the second is programmed. Programming can only clear bits:
  // 0xF0 & 0x3C gives 0x30.
  std::fill(flash.begin() + 0x8000, flash.begin() + 0x8100, 0xF0);
  card.program(0x8080, std::vector<std::uint8_t>(128, 0x3C));

  EXPECT_EQ(card.poll() & 0x80, 0) << "busy";
  card.sim.advanceMicros(card.programMicros());
  EXPECT_EQ(card.poll(), 0x80);
  EXPECT_EQ(card.epp.cartRead(0x0000), 0x80) << "status at every address until reset";
  card.reset16Mb();
  EXPECT_EQ(card.epp.flashBlockRead(0x8080, 128), std::vector<std::uint8_t>(128, 0x30));
  EXPECT_EQ(card.epp.flashBlockRead(0x8000, 128), std::vector<std::uint8_t>(128, 0xF0));
}

class SimBothChips : public ::testing::TestWithParam<ChipModel> {};

TEST_P(SimBothChips, BackToBackPagesWithCompletionPolls) {
  Card card(GetParam());
  const std::uint32_t page = card.pageSize();
  // 16 pages are at most 0x1000 bytes, so from 0x14000 they all stay in bank 5.
  const auto data = pattern(16 * page, 2);
  for (std::uint32_t p = 0; p < 16; ++p) {
    card.program(0x14000 + p * page, slice(data, p * page, page));
    // There is no advanceMicros here: the polls themselves use up the program time. The limit
    // turns a chip that never gets ready into a failure instead of an endless loop.
    int polls = 0;
    if (card.is16Mb()) {
      while ((card.poll() & 0x80) == 0) ASSERT_LT(++polls, 100000);
      // Without the reset the chip would keep giving status, and the next page's command has to
      // start from array mode.
      card.reset16Mb();
    } else {
      std::uint8_t previous = card.poll();
      // Two reads in a row with the same bit 6 mean that the chip is done; the other bits are
      // ignored.
      for (std::uint8_t now = card.poll(); (now ^ previous) & 0x40; now = card.poll()) {
        previous = now;
        ASSERT_LT(++polls, 100000);
      }
    }
  }
  EXPECT_EQ(slice(card.sim.flash(), 0x14000, 16 * page), data);
}

TEST_P(SimBothChips, OneLoadProgramsOnePageOnly) {
  Card card(GetParam());
  const std::uint32_t page = card.pageSize();
  const auto data = pattern(2 * page, 3);
  card.program(0x4000, data);  // twice the page with no command between
  card.sim.advanceMicros(card.programMicros());
  const auto& flash = card.sim.flash();
  // Also shows that the surplus bytes did not wrap around and overwrite the start of the page.
  EXPECT_EQ(slice(flash, 0x4000, page), slice(data, 0, page));
  bool restErased = true;
  for (std::size_t i = 0; i < flash.size(); ++i)
    if ((i < 0x4000 || i >= 0x4000 + page) && flash[i] != 0xFF) restErased = false;
  EXPECT_TRUE(restErased) << "the bytes after a full page reach a busy chip and are dropped";
}

// A partly loaded page programs what it holds when a read comes, when the load times out, or
// when a byte for another page arrives (which is dropped).
TEST_P(SimBothChips, PartialLoadEnds) {
  enum class End { Read, Quiet, OtherPage };
  for (End end : {End::Read, End::Quiet, End::OtherPage}) {
    Card card(GetParam());
    // Old contents that are neither erased nor zero show which chip erases and which only clears
    // bits.
    std::fill(card.sim.flash().begin(), card.sim.flash().begin() + 0x8000, 0x0F);
    const auto data = pattern(100, 4);
    card.program(0x4000, data);
    switch (end) {
      case End::Read:
        card.poll();
        break;
      case End::Quiet:
        // Exactly the timeout is enough to end the load.
        card.sim.advanceMicros(card.sim.config().timing.byteLoadMicros);
        break;
      case End::OtherPage:
        // Offset 0x7000 is in bank 1, which program() has already selected, so only the address
        // has to change. It is the byte checked at 0x4000 + 0x3000 below.
        card.epp.address(0x7000);
        card.epp.mode(0x82);
        card.epp.write(3, 0x00);
        card.epp.mode(0x80);
        break;
    }
    card.sim.advanceMicros(card.programMicros());
    const auto& flash = card.sim.flash();
    std::vector<std::uint8_t> expect = data;
    // The first pattern byte is 0x31. The 16Mb chip ANDs it with the old 0x0F and keeps 0x01,
    // while the 4Mb chip erased the page and stores 0x31.
    for (auto& b : expect) b &= card.is16Mb() ? 0x0F : 0xFF;
    EXPECT_EQ(slice(flash, 0x4000, 100), expect) << int(end);
    // The rest of the page: the 4Mb part erased it with the page, the 16Mb part left it.
    const std::uint8_t rest = card.is16Mb() ? 0x0F : 0xFF;
    EXPECT_EQ(slice(flash, 0x4000 + 100, card.pageSize() - 100),
              std::vector<std::uint8_t>(card.pageSize() - 100, rest));
    EXPECT_EQ(flash[0x4000 + 0x3000], 0x0F) << "the other page's byte was dropped";
  }
}

// A byte that comes byteLoadMicros or more after the one before finds the load over and the
// chip busy; one microsecond sooner it is still part of the page.
TEST_P(SimBothChips, TheByteTimeoutEndsALoadToTheMicrosecond) {
  for (bool late : {false, true}) {
    Card card(GetParam());
    const std::uint32_t timeout = card.sim.config().timing.byteLoadMicros;
    // The load is built by hand, not with program(), to control the time between two data bytes.
    card.unlock();
    card.epp.cartWrite(0x2000, 1);
    card.epp.address(0x4000);
    card.epp.mode(0x83);
    card.epp.select(3);
    card.epp.data(0x12);
    // With the microsecond of the next cycle the gap is exactly the timeout when late, and one
    // less when not.
    card.sim.advanceMicros(timeout - (late ? 1 : 2));  // the next data cycle takes the last one
    card.epp.data(0x34);
    card.sim.advanceMicros(timeout + card.programMicros());
    EXPECT_EQ(card.sim.flash()[0x4000], 0x12) << late;
    // The late byte is dropped, so its place stays erased.
    EXPECT_EQ(card.sim.flash()[0x4001], late ? 0xFF : 0x34) << late;
  }
}

TEST_P(SimBothChips, ChipEraseIsBusyThenAllFF) {
  Card card(GetParam());
  auto& flash = card.sim.flash();
  std::fill(flash.begin(), flash.end(), 0x00);
  card.erase();
  const std::uint8_t a = card.poll(), b = card.poll();
  if (card.is16Mb())
    EXPECT_EQ(a & 0x80, 0);
  else
    EXPECT_NE(a & 0x40, b & 0x40);
  // Had the second command been taken, busyMicros() at the end would exceed one erase time.
  card.erase();  // a busy chip takes no command
  const std::uint32_t eraseMicros =
      card.is16Mb() ? card.sim.config().timing.erase16MbMicros : card.sim.config().timing.erase4MbMicros;
  card.sim.advanceMicros(eraseMicros);
  if (card.is16Mb()) {
    EXPECT_EQ(card.poll(), 0x80);
    card.reset16Mb();
  }
  EXPECT_EQ(card.poll(), 0xFF);
  EXPECT_TRUE(std::all_of(card.sim.flash().begin(), card.sim.flash().end(), [](auto v) { return v == 0xFF; }));
  EXPECT_EQ(card.sim.busyMicros(), eraseMicros);
}

TEST_P(SimBothChips, FlashWritesNeedTheCommand) {
  Card card(GetParam());
  // Includes the unlock addresses of both chips, written with data that is no unlock value.
  for (std::uint32_t offset : {0x0000u, 0x5555u, 0x2AAAu, 0xAAAAu, 0x5554u, 0x12345u})
    card.epp.flashWrite(offset, 0x00);
  // Proper unlock cycles followed by a third byte that is no command.
  card.epp.command4Mb({0xAA});  // broken sequences
  card.epp.command16Mb({0x11});
  card.unlock();
  card.poll();  // a read before any data drops the program command
  card.epp.flashWrite(0x100, 0x00);
  card.sim.advanceMicros(100000);
  EXPECT_TRUE(std::all_of(card.sim.flash().begin(), card.sim.flash().end(), [](auto v) { return v == 0xFF; }));
}

TEST_P(SimBothChips, StuckBitNeverPrograms) {
  Card card(GetParam());
  card.sim.setFaults({.stuckBitAddress = 0x4005, .stuckBitMask = 0x81});
  card.program(0x4000, std::vector<std::uint8_t>(card.pageSize(), 0x00));
  card.sim.advanceMicros(card.programMicros());
  // Programming 0x00 should clear all bits, but the bits in the mask, 7 and 0, stay set: 0x81. The
  // neighbour byte is not affected.
  EXPECT_EQ(card.sim.flash()[0x4005], 0x81);
  EXPECT_EQ(card.sim.flash()[0x4004], 0x00);
}

TEST_P(SimBothChips, PageThatFailsNTimesStoresNothing) {
  Card card(GetParam());
  // The address picks the page that contains it, here the one at 0x4000, and the count is the
  // number of writes to that page that fail.
  card.sim.setFaults({.failPageWrites = 2, .failPageAddress = 0x4010});
  const auto data = pattern(card.pageSize(), 5);
  card.program(0x8000, data);  // another page is not affected
  card.sim.advanceMicros(card.programMicros());
  if (card.is16Mb()) card.reset16Mb();
  EXPECT_EQ(slice(card.sim.flash(), 0x8000, card.pageSize()), data);
  // Attempts 0 and 1 use up the two failures, so attempt 2 is the first to store the data.
  for (int attempt = 0; attempt < 3; ++attempt) {
    card.program(0x4000, data);
    card.sim.advanceMicros(card.programMicros());
    if (card.is16Mb()) {
      EXPECT_EQ(card.poll(), 0x80) << "the failure is silent";
      card.reset16Mb();
    }
    const bool stored = slice(card.sim.flash(), 0x4000, card.pageSize()) == data;
    EXPECT_EQ(stored, attempt == 2) << "attempt " << attempt;
  }
  EXPECT_EQ(card.sim.faults().failPageWrites, 0);
}

TEST_P(SimBothChips, StatusNeverReadyUntilTheFaultGoes) {
  Card card(GetParam());
  card.sim.setFaults({.statusNeverReady = true});
  card.program(0x4000, std::vector<std::uint8_t>(card.pageSize(), 0x00));
  // Far longer than a page takes, so only the fault can keep the chip looking busy.
  card.sim.advanceMicros(10'000'000);
  if (card.is16Mb()) {
    EXPECT_EQ(card.poll() & 0x80, 0);
  } else {
    EXPECT_NE(card.poll() & 0x40, card.poll() & 0x40);
  }
  card.sim.setFaults({});
  // With the fault gone the chip is ready at once: the fault held back only the status, and the
  // programming itself went through.
  EXPECT_EQ(card.poll(), card.poll());
  EXPECT_EQ(card.sim.flash()[0x4000], 0x00);
}

// The names end the test names, as in Chips/SimBothChips.StuckBitNeverPrograms/Chip4Mb.
INSTANTIATE_TEST_SUITE_P(Chips, SimBothChips, ::testing::Values(ChipModel::Flash4Mb, ChipModel::Flash16Mb),
                         [](const auto& info) { return info.param == ChipModel::Flash4Mb ? "Chip4Mb" : "Chip16Mb"; });

TEST(Sim16MbFaults, EraseAndProgramFailureBits) {
  {
    Card card(ChipModel::Flash16Mb);
    card.sim.flash()[0x1234] = 0x00;
    card.sim.setFaults({.eraseFails = true});
    card.erase();
    card.sim.advanceMicros(card.sim.config().timing.erase16MbMicros);
    // Ready (0x80) together with the erase failure bit (0x20).
    EXPECT_EQ(card.poll(), 0xA0);
    card.reset16Mb();
    EXPECT_EQ(card.sim.flash()[0x1234], 0x00) << "a failed erase erases nothing";
  }
  {
    Card card(ChipModel::Flash16Mb);
    card.sim.setFaults({.programFailBit = true});
    card.program(0x4000, std::vector<std::uint8_t>(128, 0x00));
    card.sim.advanceMicros(card.programMicros());
    // Ready (0x80) together with the program failure bit (0x10). The byte below stays 0xFF because
    // nothing was stored.
    EXPECT_EQ(card.poll(), 0x90);
    EXPECT_EQ(card.sim.flash()[0x4000], 0xFF);
  }
}

TEST(Sim16MbFaults, StatusOverrideReplacesTheReadyStatus) {
  // All four values have bit 7 set, so a poll that looks only at the ready bit takes each of them
  // for finished.
  for (std::uint8_t forced : {0x83, 0xA0, 0xB0, 0x90}) {
    Card card(ChipModel::Flash16Mb);
    card.sim.setFaults({.statusOverride = forced});
    card.program(0x4000, std::vector<std::uint8_t>(128, 0x00));
    EXPECT_EQ(card.poll() & 0x80, 0) << "still busy first";
    card.sim.advanceMicros(card.programMicros());
    EXPECT_EQ(card.poll(), forced);
    card.reset16Mb();
    EXPECT_EQ(card.epp.flashRead(0x4000), 0x00) << "the data itself was programmed";
  }
}

TEST(Sim4MbFaults, FailedEraseKeepsToggling) {
  Card card(ChipModel::Flash4Mb);
  card.sim.flash()[0x1234] = 0x00;
  card.sim.setFaults({.eraseFails = true});
  card.erase();
  card.sim.advanceMicros(10'000'000);
  // This chip has no failure bit to report; a failed erase shows only as toggling that never ends.
  EXPECT_NE(card.poll() & 0x40, card.poll() & 0x40);
  EXPECT_EQ(card.sim.flash()[0x1234], 0x00);
  card.sim.setFaults({});
  // The held address is still 0x5555, from the last command cycle, where the flash was erased all
  // along. It does not mean that the erase succeeded.
  EXPECT_EQ(card.poll(), 0xFF);
}

TEST(SimFaults, FlakyFlashReadIsWrongForTheGivenCount) {
  for (int count : {1, 3}) {
    Card card(ChipModel::Flash16Mb);
    card.sim.flash()[0x4123] = 0x5A;
    card.sim.setFaults({.flakyReadAddress = 0x4123, .flakyReadCount = count});
    EXPECT_EQ(card.epp.flashRead(0x4124), 0xFF) << "other bytes read right";
    // The fault flips the low bit, 0x5A to 0x5B, and each flashRead uses up one count. The read of
    // 0x4124 above used none.
    for (int i = 0; i < count; ++i) EXPECT_EQ(card.epp.flashRead(0x4123), 0x5B);
    EXPECT_EQ(card.epp.flashRead(0x4123), 0x5A);
    EXPECT_EQ(card.sim.flash()[0x4123], 0x5A);
  }
}

TEST(SimFaults, SramThatReadsBackWrong) {
  Card card(ChipModel::Flash16Mb);
  // Offset 0x10 in the fourth 8 KiB bank of SRAM, seen at 0xA010 once bank 3 is selected.
  card.sim.setFaults({.flakySramAddress = 3 * 8192 + 0x10});
  card.epp.cartWrite(0x0000, 0x0A);
  card.epp.cartWrite(0x4000, 0x03);
  card.epp.cartWrite(0xA010, 0x40);
  EXPECT_EQ(card.sim.sram()[3 * 8192 + 0x10], 0x40);
  EXPECT_EQ(card.epp.cartRead(0xA010), 0x41);
  // This fault has no count, so the low bit is wrong on every read, while the stored byte stays
  // 0x40.
  EXPECT_EQ(card.epp.cartRead(0xA010), 0x41);
  card.epp.cartWrite(0x4000, 0x02);
  // The same cartridge address in bank 2 reads right: the fault belongs to the SRAM offset, not to
  // the address on the bus.
  EXPECT_EQ(card.epp.cartRead(0xA010), 0x00);
}

TEST(SimFaults, NoChipAnswersNothing) {
  Card card(ChipModel::None);
  EXPECT_TRUE(card.sim.flash().empty());
  card.epp.command4Mb({0x80, 0xAA, 0x55, 0x60});
  EXPECT_EQ(card.epp.cartRead(0x0000), 0xFF);
  EXPECT_EQ(card.epp.cartRead(0x0001), 0xFF);
  card.epp.command16Mb({0x90});
  EXPECT_EQ(card.epp.cartRead(0x0000), 0xFF);
  card.epp.command16Mb({0xA0});
  // With no chip to take them, the command and the data must pass without effect; the read below
  // still gives 0xFF.
  card.epp.flashBlock(0x4000, std::vector<std::uint8_t>(128, 0));
  EXPECT_EQ(card.epp.flashRead(0x4000), 0xFF);
  card.sim.setChip(ChipModel::Flash4Mb);  // a card with a chip put in its place
  EXPECT_EQ(card.sim.flash().size(), 0x80000u);
  // The new chip starts erased and has kept nothing of the earlier writes.
  EXPECT_EQ(card.epp.flashRead(0x4000), 0xFF);
}

}  // namespace
}  // namespace quelmix::sim
