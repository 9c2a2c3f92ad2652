// Port traffic of the completion tests, chip erase and bank programming for both chips.
#include <iostream>

#include "link/LinkTrafficFixture.h"

namespace quelmix::test {
namespace {

using Messages = std::vector<std::string>;

// ---- Completion tests

struct StatusCase {
  const char* name;
  // Status bytes in the order they are read; the last one must end the poll, because the number of
  // expected reads is taken from this list.
  std::vector<std::uint8_t> reads;
  bool ready;
  Messages messages;
};

class StatusPoll : public LinkTraffic, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusPoll, ReadsUntilReadyOrAFailureBit) {
  const StatusCase& c = GetParam();
  port.script(c.reads);
  EXPECT_EQ(link.waitStatus16Mb(), c.ready);
  EXPECT_EQ(host.texts(), c.messages);
  // One full read, then plain reads of D at the same address.
  LinkWire want = wire("ReadCartData");
  // The first status byte comes with the full read, so five scripted bytes leave four plain reads
  // and a single byte leaves none.
  want.read(static_cast<int>(c.reads.size()) - 1);
  EXPECT_TRUE(sameTraffic(port.trace, want));
  for (const auto& m : host.messages) EXPECT_EQ(m.colour, kMessageError);
  // The poll itself does not pump the host; the waits seen in the erase and program tests belong
  // to its callers.
  EXPECT_EQ(host.pumps, 0);
}

// Bit 7 alone does not mean ready: 0xC0 and 0x84 keep the poll going, while 0x81 and 0x83 end it,
// so bits 0 and 1 are ignored. Bit 5 reports an erase failure and bit 4 a program failure. Bit 5
// is tested first, as 0xB0 has both and gives the erase message. A failure bit ends the poll even
// with bit 7 clear, as 0x10 shows.
INSTANTIATE_TEST_SUITE_P(
    Link, StatusPoll,
    ::testing::Values(StatusCase{"Ready80", {0x80}, true, {}}, StatusCase{"Ready83LowBitsIgnored", {0x83}, true, {}},
                      StatusCase{"BusyThenReady", {0x00, 0x40, 0xC0, 0x84, 0x81}, true, {}},
                      StatusCase{"EraseFail", {0xA0}, false, {"Fail in erase!!!"}},
                      StatusCase{"EraseBitWinsOverProgramBit", {0xB0}, false, {"Fail in erase!!!"}},
                      StatusCase{"ProgramFail", {0x90}, false, {"Fail in program flashRam!!!"}},
                      StatusCase{"BusyThenProgramFail", {0x00, 0x10}, false, {"Fail in program flashRam!!!"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkTraffic, StatusThatNeverBecomesReadyEndsAtTheBound) {
  // The limit counts all reads, including the first full one, hence exactly 10 port reads below.
  link.statusPollLimit = 10;
  port.answer = [](std::uint16_t) { return std::uint8_t{0x00}; };
  EXPECT_FALSE(link.waitStatus16Mb());
  EXPECT_EQ(host.texts(), Messages{"Flash status never became ready."});
  EXPECT_EQ(port.ins, 10u);
}

// Bit 6 is compared between neighbouring reads and the other bits do not matter: 0x41 and 0x40
// pass at once. 0x40, 0x00, 0x00 fails on its first pair and passes on its second.
TEST_F(LinkTraffic, ToggleTestPassesOnTwoEqualBit6Reads) {
  struct Case {
    std::vector<std::uint8_t> reads;
    bool done;
  };
  // This limit counts comparisons, not reads: three comparisons need four reads, which is why the
  // failing case lists four bytes.
  link.togglePollLimit = 3;
  for (const Case& c : {Case{{0x40, 0x40}, true}, Case{{0x41, 0x40}, true}, Case{{0x40, 0x00, 0x00}, true},
                        Case{{0x00, 0x40, 0x00, 0x40}, false}}) {
    port.clear();
    port.script(c.reads);
    EXPECT_EQ(link.waitToggle4Mb(), c.done);
    LinkWire want;
    // Unlike the status poll, each toggle read is a complete ReadCartData.
    for (std::size_t i = 0; i < c.reads.size(); ++i) want.readCartData();
    EXPECT_TRUE(sameTraffic(port.trace, want));
    EXPECT_TRUE(port.scripted.empty());
  }
  EXPECT_TRUE(host.messages.empty());
}

// ---- Chip erase

class EraseTraffic : public LinkTraffic {
protected:
  std::vector<std::size_t> pumpedAt;
  void SetUp() override {
    host.onPump = [this] { pumpedAt.push_back(port.trace.size()); };
  }
};

TEST_F(EraseTraffic, Chip4MbWaitsThenPollsTheToggleBit) {
  link.flashChip = &kW29C040;
  // The pairs 0x40/0x00 and 0x00/0x40 differ and 0x40/0x40 agrees, so the poll ends after four
  // reads.
  port.script({0x40, 0x00, 0x40, 0x40});
  EXPECT_TRUE(link.eraseFlash());
  EXPECT_TRUE(sameTraffic(port.trace, wire("Erase4MbCommand; ReadCartData x4")));
  // All 65536 pumps come after the erase command and before the first toggle read.
  EXPECT_EQ(pumpedAt, std::vector<std::size_t>(65536, wire("Erase4MbCommand").size()));
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(EraseTraffic, Chip4MbThatKeepsTogglingFails) {
  link.flashChip = &kW29C040;
  // Five comparisons take six reads, the count expected in the traffic below.
  link.togglePollLimit = 5;
  bool high = false;
  // Flips bit 6 on each port read, so no two neighbouring reads agree.
  port.answer = [&](std::uint16_t) { return (high = !high) ? std::uint8_t{0x40} : std::uint8_t{0x00}; };
  EXPECT_FALSE(link.eraseChip4Mb());
  EXPECT_TRUE(sameTraffic(port.trace, wire("Erase4MbCommand; ReadCartData x6")));
  EXPECT_EQ(host.texts(), Messages{"erase error!!!"});
}

TEST_F(EraseTraffic, Chip16MbWaitsPollsStatusAndResets) {
  for (const FlashChip* chip :
       {&kMX29F1610A, static_cast<const FlashChip*>(nullptr)}) {  // anything but the 4Mb chip takes the 16Mb erase
    port.clear();
    pumpedAt.clear();
    link.flashChip = chip;
    // Two busy answers and a ready one: the first is taken by ReadCartData, the other two by the
    // plain data reads.
    port.script({0x00, 0x00, 0x80});
    EXPECT_TRUE(link.eraseFlash());
    EXPECT_TRUE(sameTraffic(port.trace, wire("Erase16MbCommand; ReadCartData; D ->; D ->; Reset16Mb")));
    EXPECT_EQ(pumpedAt, std::vector<std::size_t>(1001, wire("Erase16MbCommand").size()));
  }
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(EraseTraffic, Chip16MbFailurePostsStatusThenEraseErrorAndStillResets) {
  port.script({0xA0});
  EXPECT_FALSE(link.eraseChip16Mb());
  // The reset belongs to the failure path too, so the traffic ends the same way as after a
  // successful erase.
  EXPECT_TRUE(sameTraffic(port.trace, wire("Erase16MbCommand; ReadCartData; Reset16Mb")));
  EXPECT_EQ(host.texts(), (Messages{"Fail in erase!!!", "erase error!!!"}));
}

TEST_F(EraseTraffic, Chip16MbNeverReadyEndsWithinTheBound) {
  link.statusPollLimit = 50;
  port.answer = [](std::uint16_t) { return std::uint8_t{0x00}; };
  EXPECT_FALSE(link.eraseChip16Mb());
  EXPECT_EQ(port.ins, 50u);
  EXPECT_EQ(host.texts(), (Messages{"Flash status never became ready.", "erase error!!!"}));
  // Reset16Mb follows the failed wait.
  LinkWire reset = wire("Reset16Mb");
  // Must stop the test here when the trace is too short, since the subtraction below would
  // otherwise step before its beginning.
  ASSERT_GE(port.trace.size(), reset.size());
  const std::vector<PortAccess> tail(port.trace.end() - static_cast<long>(reset.size()), port.trace.end());
  EXPECT_TRUE(sameTraffic(tail, reset));
}

// ---- Bank programming

// What the cartridge answers and what the link must send, built up page by page from the
// documented sequences; tests then spoil single steps.
class ProgramTraffic : public LinkTraffic {
protected:
  void SetUp() override {
    // Multiplying by 13 gives 256 different values within a page but repeats from page to page, as
    // 256 * 13 is a multiple of 256. Adding i >> 8 shifts each page by one: page 0 starts with 0
    // and page 1 with 1. Data sent from or compared with the wrong page therefore shows up.
    for (int i = 0; i < CartLink::kRomBank; ++i) link.buffer[i] = static_cast<std::uint8_t>(i * 13 + (i >> 8));
  }
  const std::uint8_t* bytes(int offset) const { return &link.buffer[offset]; }
  // Makes the answers to a read-back. The spoil index counts from the start of the copy, not of
  // the buffer; that byte gets its top bit flipped, and -1 leaves the copy intact.
  std::vector<std::uint8_t> copy(int offset, int count, int spoil = -1) const {
    std::vector<std::uint8_t> v(link.buffer.begin() + offset, link.buffer.begin() + offset + count);
    if (spoil >= 0) v[spoil] ^= 0x80;
    return v;
  }

  // One write of 4Mb page p with its toggle test (toggleReads reads) and read-back.
  void page4Mb(std::uint8_t bank, int p, int toggleReads = 2) {
    const std::uint8_t high = LinkWire::windowHigh(bank, p);
    want.unlock4MbProgram().writeCartByte(0x2000, bank).r(1, high).r(0, 0x00).r(2, 0x83).selectRegister(3);
    // Register 0 takes the low address byte, so 0xFF aims the toggle reads at the last byte of the
    // page just written.
    want.data(bytes(p * 256), 256).r(2, 0x80).r(0, 0xFF);
    for (int i = 0; i < toggleReads; ++i) want.readCartData();
    // The low byte goes back to 0x00 because the read-back has to start at the first byte of the
    // page.
    want.r(0, 0x00).r(2, 0x81).selectRegister(3).c(0x00).read(256);
  }
  // Two equal reads, the shortest pass, matching the default toggleReads of page4Mb. The page
  // helpers build only the expected traffic; a test must queue the answers itself, toggle reads
  // first and then the read-back.
  void toggle4MbDone() { port.script({0x00, 0x00}); }

  // One write of a 16Mb half page with statusReads status reads (last one ready) and read-back.
  void half16Mb(std::uint8_t bank, int p, std::uint8_t low, int statusReads = 1) {
    const std::uint8_t high = LinkWire::windowHigh(bank, p);
    want.unlock16MbProgram().writeCartByte(0x2000, bank).r(1, high).r(0, low).r(2, 0x83).selectRegister(3);
    want.data(bytes(p * 256 + low), 128).r(2, 0x80);
    want.readCartData().read(statusReads - 1);
    // After the reset the bank and the address are sent again before the 128 bytes are read back;
    // the 4Mb page does not repeat its bank select.
    want.reset16Mb().writeCartByte(0x2000, bank).r(1, high).r(0, low).r(2, 0x81).selectRegister(3).c(0x00).read(128);
  }

  // Extends both sides at once: the expected traffic of a whole-bank read and the 16384 bytes that
  // answer it. It therefore has to come after the pages of the bank.
  void verify(std::uint8_t bank) {
    want.wholeBankRead(bank);
    port.script(copy(0, CartLink::kRomBank));
  }

  // Grows with each helper call, so a test that programs several times must start it afresh for
  // each round.
  LinkWire want{kBase};
};

TEST_F(ProgramTraffic, Bank4MbWritesEveryPageReadsItBackAndVerifies) {
  for (std::uint8_t bank : {0, 5}) {
    port.clear();
    host.actions.clear();
    want = wire();
    link.flashChip = &kW29C040;
    // 64 pages of 256 bytes make up the 16384 bytes of a bank.
    for (int p = 0; p < 64; ++p) {
      page4Mb(bank, p);
      toggle4MbDone();
      port.script(copy(p * 256, 256));
    }
    verify(bank);
    EXPECT_TRUE(link.programBank(bank));
    EXPECT_TRUE(sameTraffic(port.trace, want));
    EXPECT_EQ(host.letters(), "wv");
    EXPECT_EQ(host.actions[0].colour, 0x0000FF);
    std::cout << "4Mb bank " << int(bank) << ": " << port.trace.size() << " port accesses to program and verify\n";
  }
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(ProgramTraffic, Page4MbThatDiffersOnceIsWrittenTwice) {
  link.flashChip = &kW29C040;
  for (int p = 0; p < 64; ++p) {
    page4Mb(1, p);
    toggle4MbDone();
    // Only the first read-back of page 3 is spoiled, in its first byte. The retry repeats the
    // whole page write, with unlock and toggle test, before page 4 follows.
    port.script(copy(p * 256, 256, p == 3 ? 0 : -1));
    if (p == 3) {
      page4Mb(1, p);
      toggle4MbDone();
      port.script(copy(p * 256, 256));
    }
  }
  verify(1);
  EXPECT_TRUE(link.programBank4Mb(1));
  EXPECT_TRUE(sameTraffic(port.trace, want));
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(ProgramTraffic, Page4MbThatNeverAgreesIsWrittenSixteenTimes) {
  link.flashChip = &kW29C040;
  for (int n = 0; n < 16; ++n) {
    page4Mb(1, 0);
    toggle4MbDone();
    port.script(copy(0, 256, 255));  // the last byte differs: all 256 are still read
  }
  EXPECT_FALSE(link.programBank4Mb(1));
  EXPECT_TRUE(sameTraffic(port.trace, want));
  EXPECT_EQ(host.texts(), Messages{"retry write error!!!"});
  // The bank is given up at page 0: no other page is written and the verify action is not shown.
  EXPECT_EQ(host.letters(), "w");
}

TEST_F(ProgramTraffic, Page4MbToggleTimeoutIsReportedAndTheReadBackDecides) {
  link.flashChip = &kW29C040;
  // Two comparisons take three reads. Page 0 gets 0x00, 0x40, 0x00, where both pairs differ, while
  // the other pages pass on their first pair.
  link.togglePollLimit = 2;
  for (int p = 0; p < 64; ++p) {
    page4Mb(1, p, p == 0 ? 3 : 2);
    if (p == 0)
      port.script({0x00, 0x40, 0x00});
    else
      toggle4MbDone();
    port.script(copy(p * 256, 256));
  }
  verify(1);
  // The timeout leaves a message but does not fail the bank, because the bytes read back agree.
  EXPECT_TRUE(link.programBank4Mb(1));
  EXPECT_TRUE(sameTraffic(port.trace, want));
  EXPECT_EQ(host.texts(), Messages{"write error check(d6)!!!"});
}

TEST_F(ProgramTraffic, BankWhoseUnitsAgreeIsStillVerifiedAsAWhole) {
  link.flashChip = &kW29C040;
  for (int p = 0; p < 64; ++p) {
    page4Mb(5, p);
    toggle4MbDone();
    port.script(copy(p * 256, 256));
  }
  // The verify stops at the first difference. Pages 0x40 and 0x41 are read in full, then six bytes
  // of page 0x42, the last being the spoiled one at offset 5.
  want.bankSelect(5, false).pageRead(0x40).pageRead(0x41).pageRead(0x42, 0x00, 6);
  port.script(copy(0, CartLink::kRomBank, 2 * 256 + 5));
  EXPECT_FALSE(link.programBank(5));
  EXPECT_TRUE(sameTraffic(port.trace, want));
  // The message gives the position in the whole ROM, not in the bank: 5 * 16384 + 517 is 82437.
  EXPECT_EQ(host.texts(), Messages{"Verify Error at " + std::to_string(5 * 16384 + 2 * 256 + 5)});
}

TEST_F(ProgramTraffic, Bank16MbWritesHalfPagesWithStatusAndReset) {
  link.flashChip = &kMX29F1610A;
  std::vector<std::size_t> pumpedAt;
  host.onPump = [&] { pumpedAt.push_back(port.trace.size()); };
  for (int p = 0; p < 64; ++p) {
    for (std::uint8_t low : {0x00, 0x80}) {
      // The second half of page 7 is polled three times, so a busy chip in the middle of a bank is
      // covered as well.
      half16Mb(3, p, low, p == 7 && low == 0x80 ? 3 : 1);
      if (p == 7 && low == 0x80) port.script({0x00, 0x00});  // busy twice
      port.script({0x80});
      port.script(copy(p * 256 + low, 128));
    }
  }
  // One more reset follows the last half page, in addition to the one after each status wait, and
  // comes before the verify.
  want.reset16Mb();
  verify(3);
  EXPECT_TRUE(link.programBank(3));
  EXPECT_TRUE(sameTraffic(port.trace, want));
  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(host.letters(), "wv");
  // ShowAction twice, Pause(201) after each of the 128 half pages.
  EXPECT_EQ(pumpedAt.size(), 2u + 128u * 201u);
  std::cout << "16Mb bank 3: " << port.trace.size() << " port accesses to program and verify\n";
}

TEST_F(ProgramTraffic, HalfPage16MbThatDiffersOnceIsWrittenTwice) {
  half16Mb(2, 9, 0x80);
  port.script({0x80});
  port.script(copy(9 * 256 + 0x80, 128, 0));
  half16Mb(2, 9, 0x80);
  port.script({0x80});
  port.script(copy(9 * 256 + 0x80, 128));
  // The last argument is the offset of the half page in the buffer, 9 * 256 + 128 = 2432. The half
  // page is programmed directly, without a chip being set on the link.
  EXPECT_TRUE(link.programHalfPage16Mb(2, 0x80, 9, 9 * 256 + 0x80));
  EXPECT_TRUE(sameTraffic(port.trace, want));
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(ProgramTraffic, HalfPage16MbThatNeverAgreesIsWrittenFourTimes) {
  link.flashChip = &kMX29F1610A;
  for (int n = 0; n < 4; ++n) {
    half16Mb(0, 0, 0x00);
    port.script({0x80});
    // The last of the 128 bytes differs, so each try reads the half page to its end before writing
    // it again.
    port.script(copy(0, 128, 127));
  }
  EXPECT_FALSE(link.programBank16Mb(0));
  EXPECT_TRUE(sameTraffic(port.trace, want));
  EXPECT_EQ(host.texts(), Messages{"Write failed... after retries."});
}

TEST_F(ProgramTraffic, HalfPage16MbStatusFailureEndsTheBankWithoutReset) {
  struct Case {
    std::uint8_t status;
    const char* first;
  };
  for (const Case& c : {Case{0x90, "Fail in program flashRam!!!"}, Case{0xA0, "Fail in erase!!!"}}) {
    port.clear();
    host.messages.clear();
    want = wire();
    link.flashChip = &kMX29F1610A;
    // Spelled out instead of using half16Mb, which would add the reset and read-back that do not
    // happen after a failed status. Bank 1 starts at high address byte 0x40.
    want.unlock16MbProgram().writeCartByte(0x2000, 1).r(1, 0x40).r(0, 0x00).r(2, 0x83).selectRegister(3);
    want.data(bytes(0), 128).r(2, 0x80).readCartData();
    port.script({c.status});
    EXPECT_FALSE(link.programBank(1));
    EXPECT_TRUE(sameTraffic(port.trace, want));
    EXPECT_EQ(host.texts(), (Messages{c.first, "write error wait status!!!"}));
  }
}

TEST_F(ProgramTraffic, HalfPage16MbNeverReadyEndsWithinTheBound) {
  link.flashChip = &kMX29F1610A;
  link.statusPollLimit = 20;
  // 0x40 has neither the ready bit nor a failure bit set, so the poll runs to its limit.
  port.answer = [](std::uint16_t) { return std::uint8_t{0x40}; };
  EXPECT_FALSE(link.programBank(0));
  // 20 reads in all show that a half page whose status times out is not tried again; a second try
  // would add its own reads.
  EXPECT_EQ(port.ins, 20u);
  EXPECT_EQ(host.texts(), (Messages{"Flash status never became ready.", "write error wait status!!!"}));
}

// Erasing treats a missing chip like the 16Mb one, but programming returns before it shows an
// action, pumps the host or touches a port.
TEST_F(ProgramTraffic, NoKnownChipProgramsNothing) {
  link.flashChip = nullptr;
  EXPECT_FALSE(link.programBank(0));
  EXPECT_TRUE(port.trace.empty());
  EXPECT_TRUE(host.messages.empty());
  EXPECT_TRUE(host.actions.empty());
  EXPECT_EQ(host.pumps, 0);
}

}  // namespace
}  // namespace quelmix::test
