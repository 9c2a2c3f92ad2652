// Both flash chips' command sets, busy behaviour and programming rules, driven by raw EPP
// traffic through the programmer.
#include <gtest/gtest.h>

#include <algorithm>

#include "SimEpp.h"
#include "cart/sim/SimProgrammer.h"

namespace quelmix::sim {
namespace {

using testing::SimEpp;

// Drives the simulated flash chips with raw command cycles and compares what they answer and what
// they store. Card bundles a simulator with the EPP driver that talks to it; its Program and Erase
// only start an operation, and a test then lets time pass with AdvanceMicros or by polling.
// Results are checked twice over, through bus reads as a host sees them and directly in the
// simulator's flash array. While busy, the 4Mb chip toggles bit 6 and the 16Mb chip holds bit 7
// low; the 16Mb chip then keeps answering status until it is reset, so array reads need Reset16Mb
// first.
std::vector<std::uint8_t> Pattern(std::size_t n, unsigned seed) {
  std::vector<std::uint8_t> data(n);
  // The i >> 3 term keeps neighbouring pages different, since i * 37 alone repeats every 256
  // bytes. With seed 1, byte 0 is 0x65 ^ 0xA5 = 0xC0, while byte 256 is 0x85 ^ 0xA5 = 0x20.
  for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<std::uint8_t>((i * 37 + seed * 101 + (i >> 3)) ^ 0xA5);
  return data;
}

// Returns a copy, so later changes to the flash do not reach it. There is no bounds check: at + n
// must not exceed the size of v.
std::vector<std::uint8_t> Slice(const std::vector<std::uint8_t>& v, std::size_t at, std::size_t n) {
  return {v.begin() + static_cast<std::ptrdiff_t>(at), v.begin() + static_cast<std::ptrdiff_t>(at + n)};
}

// A card with the given chip and the programmer open (mode 0x80).
struct Card {
  // Mode 0x00 puts the card back to its native bank map with SRAM off before mode 0x80 opens it,
  // so each test starts from the same mapping.
  explicit Card(ChipModel chip) : sim(SimConfig{.chip = chip}), epp(sim) {
    epp.Mode(0x00);
    epp.Mode(0x80);
  }
  bool Is16Mb() const { return sim.Config().chip == ChipModel::Flash16Mb; }
  // The number of bytes one program command accepts: a half page on the 16Mb chip, a whole page on
  // the 4Mb chip.
  std::uint32_t PageSize() const { return Is16Mb() ? 128 : 256; }
  std::uint32_t ProgramMicros() const {
    return Is16Mb() ? sim.Config().timing.halfPage16MbMicros : sim.Config().timing.page4MbMicros;
  }
  // Sends the two unlock cycles and 0xA0. Page data has to follow with no read of the chip in
  // between, because a read drops the command.
  void Unlock() {
    if (Is16Mb())
      epp.Command16Mb({0xA0});
    else
      epp.Command4Mb({0xA0});
  }
  // Returns while the chip is still busy. A block shorter than a page leaves the load open until a
  // read, the byte timeout or a byte for another page ends it; bytes beyond one page are dropped.
  void Program(std::uint32_t offset, const std::vector<std::uint8_t>& data) {
    Unlock();
    epp.FlashBlock(offset, data);
  }
  // Starts a chip erase with the six-cycle sequence and returns at once, with the chip busy.
  void Erase() {
    if (Is16Mb())
      epp.Command16Mb({0x80, 0xAA, 0x55, 0x10});
    else
      epp.Command4Mb({0x80, 0xAA, 0x55, 0x10});
  }
  // Takes the 16Mb chip out of identification or status mode, so that reads return array data
  // again.
  void Reset16Mb() { epp.Command16Mb({0xF0}); }
  // A read cycle at the held address, as completion polls make.
  std::uint8_t Poll() { return epp.Read(3); }

  // epp holds a reference to sim, so a copied Card would go on driving the simulator of the first
  // one.
  SimProgrammer sim;
  SimEpp epp;
};

TEST(Sim4Mb, IdentificationEntryAndExit) {
  Card card(ChipModel::Flash4Mb);
  // Array bytes that differ from the identification codes tell the two read modes apart.
  card.sim.Flash()[0] = 0x12;
  card.sim.Flash()[1] = 0x34;
  card.epp.Mode(0x00);  // the link starts identification right after closing
  card.epp.Command4Mb({0x80, 0xAA, 0x55, 0x60});
  EXPECT_EQ(card.epp.CartRead(0x0000), 0xDA);
  EXPECT_EQ(card.epp.CartRead(0x0001), 0x46);
  card.epp.Command4Mb({0xF0});
  EXPECT_EQ(card.epp.CartRead(0x0000), 0x12);
  EXPECT_EQ(card.epp.CartRead(0x0001), 0x34);
  // Command16Mb doubles the cycle addresses: 0xAA arrives at byte offset 0xAAAA instead of 0x5555,
  // so the 4Mb chip sees no unlock.
  card.epp.Command16Mb({0x90});  // the other chip's command means nothing here
  EXPECT_EQ(card.epp.CartRead(0x0000), 0x12);
}

TEST(Sim16Mb, IdentificationUntilReset) {
  Card card(ChipModel::Flash16Mb);
  card.sim.Flash()[0] = 0x12;
  // This chip is addressed in words, so its second code, at word 1, covers byte offset 2.
  card.sim.Flash()[2] = 0x56;
  card.epp.Command4Mb({0x80, 0xAA, 0x55, 0x60});  // the 4Mb probe comes first and must do nothing
  EXPECT_EQ(card.epp.CartRead(0x0000), 0x12);
  card.epp.Command16Mb({0x90});
  EXPECT_EQ(card.epp.CartRead(0x0000), 0xC2);
  EXPECT_EQ(card.epp.CartRead(0x0001), 0x00) << "the device code is at 0x0002, not 0x0001";
  EXPECT_EQ(card.epp.CartRead(0x0002), 0xF1);
  EXPECT_EQ(card.epp.CartRead(0x0000), 0xC2) << "stays in identification";
  card.Reset16Mb();
  EXPECT_EQ(card.epp.CartRead(0x0000), 0x12);
  EXPECT_EQ(card.epp.CartRead(0x0002), 0x56);
}

TEST(Sim4Mb, PageWriteTogglesWhileBusyAndRewritesThePage) {
  Card card(ChipModel::Flash4Mb);
  auto& flash = card.sim.Flash();
  std::fill(flash.begin() + 0x4000, flash.begin() + 0x4400, 0x00);  // already programmed
  const auto data = Pattern(256, 1);
  card.Program(0x4100, data);

  // The two polls are sequenced left to right. The last byte of this pattern is 0xFA, so its
  // inverted bit 7 reads 0 while the page is written.
  const std::uint8_t first = card.Poll(), second = card.Poll();
  EXPECT_NE(first & 0x40, second & 0x40) << "DQ6 toggles while busy";
  EXPECT_EQ(first & 0x80, ~data[255] & 0x80) << "DQ7 is the complement of the last byte";
  card.sim.AdvanceMicros(card.ProgramMicros());
  EXPECT_EQ(card.Poll(), card.Poll()) << "stable once done";

  // The page held zeros before, so a chip that merely cleared bits would have left it all zero.
  EXPECT_EQ(Slice(flash, 0x4100, 256), data) << "the page is rewritten, not ANDed";
  EXPECT_EQ(card.epp.FlashBlockRead(0x4100, 256), data);
  // The pages on either side were zeroed too and must not be erased along with the one in the
  // middle.
  EXPECT_EQ(Slice(flash, 0x4000, 256), std::vector<std::uint8_t>(256, 0x00));
  EXPECT_EQ(Slice(flash, 0x4200, 256), std::vector<std::uint8_t>(256, 0x00));
  // The busy counter covers just the page time, not the polls made after it ended.
  EXPECT_EQ(card.sim.BusyMicros(), card.ProgramMicros());
}

TEST(Sim16Mb, HalfPageProgramClearsBitsAndReportsStatusUntilReset) {
  Card card(ChipModel::Flash16Mb);
  auto& flash = card.sim.Flash();
  std::fill(flash.begin() + 0x8000, flash.begin() + 0x8100, 0xF0);
  // 0x8080 is the second half of a 256-byte page. Programming can only clear bits here, so 0xF0
  // with 0x3C gives 0x30, and the first half stays 0xF0.
  card.Program(0x8080, std::vector<std::uint8_t>(128, 0x3C));

  EXPECT_EQ(card.Poll() & 0x80, 0) << "busy";
  card.sim.AdvanceMicros(card.ProgramMicros());
  EXPECT_EQ(card.Poll(), 0x80);
  EXPECT_EQ(card.epp.CartRead(0x0000), 0x80) << "status at every address until reset";
  card.Reset16Mb();
  EXPECT_EQ(card.epp.FlashBlockRead(0x8080, 128), std::vector<std::uint8_t>(128, 0x30));
  EXPECT_EQ(card.epp.FlashBlockRead(0x8000, 128), std::vector<std::uint8_t>(128, 0xF0));
}

class SimBothChips : public ::testing::TestWithParam<ChipModel> {};

// Writes 16 pages the way a host does, with completion polls in place of AdvanceMicros. A poll is
// four port accesses of one microsecond each, so polling moves the clock by itself; the limit of
// 100000 turns a hang into a failure.
TEST_P(SimBothChips, BackToBackPagesWithCompletionPolls) {
  Card card(GetParam());
  const std::uint32_t page = card.PageSize();
  const auto data = Pattern(16 * page, 2);
  for (std::uint32_t p = 0; p < 16; ++p) {
    card.Program(0x14000 + p * page, Slice(data, p * page, page));
    int polls = 0;
    if (card.Is16Mb()) {
      while ((card.Poll() & 0x80) == 0) ASSERT_LT(++polls, 100000);
      // Without the reset the chip would stay in status mode after the page.
      card.Reset16Mb();
    } else {
      std::uint8_t previous = card.Poll();
      // Two polls in a row with the same bit 6 mean that the page is done.
      for (std::uint8_t now = card.Poll(); (now ^ previous) & 0x40; now = card.Poll()) {
        previous = now;
        ASSERT_LT(++polls, 100000);
      }
    }
  }
  EXPECT_EQ(Slice(card.sim.Flash(), 0x14000, 16 * page), data);
}

TEST_P(SimBothChips, OneLoadProgramsOnePageOnly) {
  Card card(GetParam());
  const std::uint32_t page = card.PageSize();
  const auto data = Pattern(2 * page, 3);
  // On the 4Mb chip the address counter wraps after 256 bytes, so the second half of the data is
  // aimed at the first page again. The comparison below shows that it did not overwrite it.
  card.Program(0x4000, data);  // twice the page with no command between
  card.sim.AdvanceMicros(card.ProgramMicros());
  const auto& flash = card.sim.Flash();
  EXPECT_EQ(Slice(flash, 0x4000, page), Slice(data, 0, page));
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
    // Both banks start at 0x0F instead of erased, which makes the difference between rewriting a
    // page and clearing bits visible.
    std::fill(card.sim.Flash().begin(), card.sim.Flash().begin() + 0x8000, 0x0F);
    const auto data = Pattern(100, 4);
    card.Program(0x4000, data);
    switch (end) {
      case End::Read:
        card.Poll();
        break;
      case End::Quiet:
        card.sim.AdvanceMicros(card.sim.Config().timing.byteLoadMicros);
        break;
      case End::OtherPage:
        // The bank register still holds 1 from the block, so cartridge address 0x7000 is flash
        // offset 0x7000, outside the page being loaded.
        card.epp.Address(0x7000);
        card.epp.Mode(0x82);
        card.epp.Write(3, 0x00);
        card.epp.Mode(0x80);
        break;
    }
    card.sim.AdvanceMicros(card.ProgramMicros());
    const auto& flash = card.sim.Flash();
    std::vector<std::uint8_t> expect = data;
    // The 16Mb chip can only clear bits of the old 0x0F: the first data byte, 0x31, ends as 0x01.
    // The 4Mb chip erases the page first and stores 0x31.
    for (auto& b : expect) b &= card.Is16Mb() ? 0x0F : 0xFF;
    EXPECT_EQ(Slice(flash, 0x4000, 100), expect) << int(end);
    // The rest of the page: the 4Mb part erased it with the page, the 16Mb part left it.
    const std::uint8_t rest = card.Is16Mb() ? 0x0F : 0xFF;
    EXPECT_EQ(Slice(flash, 0x4000 + 100, card.PageSize() - 100),
              std::vector<std::uint8_t>(card.PageSize() - 100, rest));
    EXPECT_EQ(flash[0x4000 + 0x3000], 0x0F) << "the other page's byte was dropped";
  }
}

// A byte that comes byteLoadMicros or more after the one before finds the load over and the
// chip busy; one microsecond sooner it is still part of the page.
TEST_P(SimBothChips, TheByteTimeoutEndsALoadToTheMicrosecond) {
  for (bool late : {false, true}) {
    Card card(GetParam());
    const std::uint32_t timeout = card.sim.Config().timing.byteLoadMicros;
    // The steps of FlashBlock are written out here so that time can pass between two data bytes.
    // The mapper write between the command and the data does not cancel the command.
    card.Unlock();
    card.epp.CartWrite(0x2000, 1);
    card.epp.Address(0x4000);
    card.epp.Mode(0x83);
    card.epp.Select(3);
    card.epp.Data(0x12);
    card.sim.AdvanceMicros(timeout - (late ? 1 : 2));  // the next data cycle takes the last one
    card.epp.Data(0x34);
    // When the second byte was in time, the load is still open and has to run into its own timeout
    // before programming begins, so both periods are added.
    card.sim.AdvanceMicros(timeout + card.ProgramMicros());
    EXPECT_EQ(card.sim.Flash()[0x4000], 0x12) << late;
    EXPECT_EQ(card.sim.Flash()[0x4001], late ? 0xFF : 0x34) << late;
  }
}

TEST_P(SimBothChips, ChipEraseIsBusyThenAllFF) {
  Card card(GetParam());
  auto& flash = card.sim.Flash();
  std::fill(flash.begin(), flash.end(), 0x00);
  card.Erase();
  const std::uint8_t a = card.Poll(), b = card.Poll();
  if (card.Is16Mb())
    EXPECT_EQ(a & 0x80, 0);
  else
    EXPECT_NE(a & 0x40, b & 0x40);
  card.Erase();  // a busy chip takes no command
  const std::uint32_t eraseMicros =
      card.Is16Mb() ? card.sim.Config().timing.erase16MbMicros : card.sim.Config().timing.erase4MbMicros;
  card.sim.AdvanceMicros(eraseMicros);
  if (card.Is16Mb()) {
    EXPECT_EQ(card.Poll(), 0x80);
    card.Reset16Mb();
  }
  // Poll reads at whatever address the last command left behind; any address will do, since the
  // whole chip must read 0xFF.
  EXPECT_EQ(card.Poll(), 0xFF);
  EXPECT_TRUE(std::all_of(card.sim.Flash().begin(), card.sim.Flash().end(), [](auto v) { return v == 0xFF; }));
  // A second erase accepted while busy would have made this count larger.
  EXPECT_EQ(card.sim.BusyMicros(), eraseMicros);
}

TEST_P(SimBothChips, FlashWritesNeedTheCommand) {
  Card card(GetParam());
  // The offsets include the command addresses of both chips (0x5555 and 0x2AAA, doubled to 0xAAAA
  // and 0x5554), where a stray write is most likely to be mistaken for a command.
  for (std::uint32_t offset : {0x0000u, 0x5555u, 0x2AAAu, 0xAAAAu, 0x5554u, 0x12345u}) card.epp.FlashWrite(offset, 0x00);
  card.epp.Command4Mb({0xAA});  // broken sequences
  card.epp.Command16Mb({0x11});
  card.Unlock();
  card.Poll();  // a read before any data drops the program command
  card.epp.FlashWrite(0x100, 0x00);
  // Leaves time for an operation started by mistake to finish and show in the flash.
  card.sim.AdvanceMicros(100000);
  EXPECT_TRUE(std::all_of(card.sim.Flash().begin(), card.sim.Flash().end(), [](auto v) { return v == 0xFF; }));
}

TEST_P(SimBothChips, StuckBitNeverPrograms) {
  Card card(GetParam());
  card.sim.SetFaults({.stuckBitAddress = 0x4005, .stuckBitMask = 0x81});
  // Every bit is programmed to 0, so the byte at 0x4005 keeps exactly the masked bits, 0x81, and
  // its neighbour becomes 0x00.
  card.Program(0x4000, std::vector<std::uint8_t>(card.PageSize(), 0x00));
  card.sim.AdvanceMicros(card.ProgramMicros());
  EXPECT_EQ(card.sim.Flash()[0x4005], 0x81);
  EXPECT_EQ(card.sim.Flash()[0x4004], 0x00);
}

TEST_P(SimBothChips, PageThatFailsNTimesStoresNothing) {
  Card card(GetParam());
  // The fault address may lie anywhere in the page: 0x4010 makes programs of the page at 0x4000
  // fail.
  card.sim.SetFaults({.failPageWrites = 2, .failPageAddress = 0x4010});
  const auto data = Pattern(card.PageSize(), 5);
  card.Program(0x8000, data);  // another page is not affected
  card.sim.AdvanceMicros(card.ProgramMicros());
  if (card.Is16Mb()) card.Reset16Mb();
  EXPECT_EQ(Slice(card.sim.Flash(), 0x8000, card.PageSize()), data);
  for (int attempt = 0; attempt < 3; ++attempt) {
    card.Program(0x4000, data);
    card.sim.AdvanceMicros(card.ProgramMicros());
    if (card.Is16Mb()) {
      EXPECT_EQ(card.Poll(), 0x80) << "the failure is silent";
      card.Reset16Mb();
    }
    const bool stored = Slice(card.sim.Flash(), 0x4000, card.PageSize()) == data;
    // Attempts 0 and 1 use up the two failures and store nothing; attempt 2 finds the page still
    // erased and stores the data.
    EXPECT_EQ(stored, attempt == 2) << "attempt " << attempt;
  }
  EXPECT_EQ(card.sim.Faults().failPageWrites, 0);
}

TEST_P(SimBothChips, StatusNeverReadyUntilTheFaultGoes) {
  Card card(GetParam());
  card.sim.SetFaults({.statusNeverReady = true});
  card.Program(0x4000, std::vector<std::uint8_t>(card.PageSize(), 0x00));
  card.sim.AdvanceMicros(10'000'000);
  if (card.Is16Mb()) {
    EXPECT_EQ(card.Poll() & 0x80, 0);
  } else {
    // Both polls sit in one comparison; their order does not matter, because only a difference in
    // bit 6 is asked for.
    EXPECT_NE(card.Poll() & 0x40, card.Poll() & 0x40);
  }
  card.sim.SetFaults({});
  // Once the fault is cleared the elapsed time counts: both chips answer steadily, the 16Mb one
  // with its status and the 4Mb one with data.
  EXPECT_EQ(card.Poll(), card.Poll());
  EXPECT_EQ(card.sim.Flash()[0x4000], 0x00);
}

// The returned text becomes part of the test name and has to be unique. A third chip in the list
// would need a name of its own, since everything but Flash4Mb maps to Chip16Mb.
INSTANTIATE_TEST_SUITE_P(Chips, SimBothChips, ::testing::Values(ChipModel::Flash4Mb, ChipModel::Flash16Mb),
                         [](const auto& info) { return info.param == ChipModel::Flash4Mb ? "Chip4Mb" : "Chip16Mb"; });

TEST(Sim16MbFaults, EraseAndProgramFailureBits) {
  {
    Card card(ChipModel::Flash16Mb);
    card.sim.Flash()[0x1234] = 0x00;
    card.sim.SetFaults({.eraseFails = true});
    card.Erase();
    card.sim.AdvanceMicros(card.sim.Config().timing.erase16MbMicros);
    // 0xA0 is the ready bit 0x80 together with the erase failure bit 0x20; the program failure
    // below adds 0x10 to the ready bit instead and gives 0x90.
    EXPECT_EQ(card.Poll(), 0xA0);
    card.Reset16Mb();
    EXPECT_EQ(card.sim.Flash()[0x1234], 0x00) << "a failed erase erases nothing";
  }
  {
    Card card(ChipModel::Flash16Mb);
    card.sim.SetFaults({.programFailBit = true});
    card.Program(0x4000, std::vector<std::uint8_t>(128, 0x00));
    card.sim.AdvanceMicros(card.ProgramMicros());
    EXPECT_EQ(card.Poll(), 0x90);
    EXPECT_EQ(card.sim.Flash()[0x4000], 0xFF);
  }
}

TEST(Sim16MbFaults, StatusOverrideReplacesTheReadyStatus) {
  for (std::uint8_t forced : {0x83, 0xA0, 0xB0, 0x90}) {
    Card card(ChipModel::Flash16Mb);
    card.sim.SetFaults({.statusOverride = forced});
    card.Program(0x4000, std::vector<std::uint8_t>(128, 0x00));
    EXPECT_EQ(card.Poll() & 0x80, 0) << "still busy first";
    card.sim.AdvanceMicros(card.ProgramMicros());
    EXPECT_EQ(card.Poll(), forced);
    card.Reset16Mb();
    // The override changes the status byte alone, so after the reset the array shows the
    // programmed zeros.
    EXPECT_EQ(card.epp.FlashRead(0x4000), 0x00) << "the data itself was programmed";
  }
}

TEST(Sim4MbFaults, FailedEraseKeepsToggling) {
  Card card(ChipModel::Flash4Mb);
  card.sim.Flash()[0x1234] = 0x00;
  card.sim.SetFaults({.eraseFails = true});
  card.Erase();
  card.sim.AdvanceMicros(10'000'000);
  EXPECT_NE(card.Poll() & 0x40, card.Poll() & 0x40);
  EXPECT_EQ(card.sim.Flash()[0x1234], 0x00);
  card.sim.SetFaults({});
  // The held address is 0x5555, from the last command cycle, and that byte was 0xFF from the
  // start. The read shows that the toggling has stopped, not that anything was erased.
  EXPECT_EQ(card.Poll(), 0xFF);
}

TEST(SimFaults, FlakyFlashReadIsWrongForTheGivenCount) {
  for (int count : {1, 3}) {
    Card card(ChipModel::Flash16Mb);
    card.sim.Flash()[0x4123] = 0x5A;
    card.sim.SetFaults({.flakyReadAddress = 0x4123, .flakyReadCount = count});
    // Reading a neighbour first also shows that only reads of the chosen byte use up the count.
    EXPECT_EQ(card.epp.FlashRead(0x4124), 0xFF) << "other bytes read right";
    for (int i = 0; i < count; ++i) EXPECT_EQ(card.epp.FlashRead(0x4123), 0x5B);
    EXPECT_EQ(card.epp.FlashRead(0x4123), 0x5A);
    EXPECT_EQ(card.sim.Flash()[0x4123], 0x5A);
  }
}

TEST(SimFaults, SramThatReadsBackWrong) {
  Card card(ChipModel::Flash16Mb);
  card.sim.SetFaults({.flakySramAddress = 3 * 8192 + 0x10});
  card.epp.CartWrite(0x0000, 0x0A);
  card.epp.CartWrite(0x4000, 0x03);
  card.epp.CartWrite(0xA010, 0x40);
  EXPECT_EQ(card.sim.Sram()[3 * 8192 + 0x10], 0x40);
  // Unlike the flaky flash read this one has no count: bit 0 comes back inverted on each read,
  // while the stored byte stays 0x40.
  EXPECT_EQ(card.epp.CartRead(0xA010), 0x41);
  EXPECT_EQ(card.epp.CartRead(0xA010), 0x41);
  // The same window address in bank 2 reads right, so the fault belongs to one byte of SRAM and
  // not to a bus address.
  card.epp.CartWrite(0x4000, 0x02);
  EXPECT_EQ(card.epp.CartRead(0xA010), 0x00);
}

TEST(SimFaults, NoChipAnswersNothing) {
  Card card(ChipModel::None);
  EXPECT_TRUE(card.sim.Flash().empty());
  card.epp.Command4Mb({0x80, 0xAA, 0x55, 0x60});
  EXPECT_EQ(card.epp.CartRead(0x0000), 0xFF);
  EXPECT_EQ(card.epp.CartRead(0x0001), 0xFF);
  card.epp.Command16Mb({0x90});
  EXPECT_EQ(card.epp.CartRead(0x0000), 0xFF);
  card.epp.Command16Mb({0xA0});
  // The flash array is empty here, so a full program sequence must not index into it.
  card.epp.FlashBlock(0x4000, std::vector<std::uint8_t>(128, 0));
  EXPECT_EQ(card.epp.FlashRead(0x4000), 0xFF);
  card.sim.SetChip(ChipModel::Flash4Mb);  // a card with a chip put in its place
  EXPECT_EQ(card.sim.Flash().size(), 0x80000u);
  EXPECT_EQ(card.epp.FlashRead(0x4000), 0xFF);
}

}  // namespace
}  // namespace quelmix::sim
