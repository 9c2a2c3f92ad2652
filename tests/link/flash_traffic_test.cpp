// Port traffic of the completion tests, chip erase and bank programming for both chips.
#include <iostream>

#include "LinkTrafficFixture.h"

namespace quelmix::test {
namespace {

using Messages = std::vector<std::string>;

// ---- Completion tests

struct StatusCase {
  const char* name;
  // The answers in reading order. Their number is also the number of polls expected, so the last
  // one has to be the one that ends the wait.
  std::vector<std::uint8_t> reads;
  bool ready;
  Messages messages;
};

class StatusPoll : public LinkTraffic, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusPoll, ReadsUntilReadyOrAFailureBit) {
  const StatusCase& c = GetParam();
  port.Script(c.reads);
  EXPECT_EQ(link.WaitStatus16Mb(), c.ready);
  EXPECT_EQ(host.Texts(), c.messages);
  // One full read, then plain reads of D at the same address.
  LinkWire want = Wire("ReadCartData");
  // The first poll selects the data register and reads; the rest only read. Five answers therefore
  // mean one full ReadCartData and four bare reads of D.
  want.Read(static_cast<int>(c.reads.size()) - 1);
  EXPECT_TRUE(SameTraffic(port.trace, want));
  for (const auto& m : host.messages) EXPECT_EQ(m.colour, clMsgError);
  // The status wait never pumps the host, so it cannot be aborted from there; StatusPollLimit is
  // what bounds it.
  EXPECT_EQ(host.pumps, 0);
}

// Bit 7 alone is not enough. 0xC0 and 0x84 have it set but keep the wait going, while 0x81 and
// 0x83 end it: bits 0 and 1 are ignored, bits 6 and 2 are not. Bit 5 means an erase failure and
// bit 4 a program failure; with both set, as in 0xB0, the erase message is the one posted.
INSTANTIATE_TEST_SUITE_P(
    Link, StatusPoll,
    ::testing::Values(StatusCase{"Ready80", {0x80}, true, {}},
                      StatusCase{"Ready83LowBitsIgnored", {0x83}, true, {}},
                      StatusCase{"BusyThenReady", {0x00, 0x40, 0xC0, 0x84, 0x81}, true, {}},
                      StatusCase{"EraseFail", {0xA0}, false, {"Fail in erase!!!"}},
                      StatusCase{"EraseBitWinsOverProgramBit", {0xB0}, false, {"Fail in erase!!!"}},
                      StatusCase{"ProgramFail", {0x90}, false, {"Fail in program flashRam!!!"}},
                      StatusCase{"BusyThenProgramFail", {0x00, 0x10}, false, {"Fail in program flashRam!!!"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkTraffic, StatusThatNeverBecomesReadyEndsAtTheBound) {
  link.StatusPollLimit = 10;
  // An answer function never runs out as a script would, so the poll limit has to end the loop,
  // after exactly ten reads.
  port.answer = [](std::uint16_t) { return std::uint8_t{0x00}; };
  EXPECT_FALSE(link.WaitStatus16Mb());
  EXPECT_EQ(host.Texts(), Messages{"Flash status never became ready."});
  EXPECT_EQ(port.ins, 10u);
}

TEST_F(LinkTraffic, ToggleTestPassesOnTwoEqualBit6Reads) {
  struct Case {
    std::vector<std::uint8_t> reads;
    bool done;
  };
  // The limit counts comparisons, and the first read has nothing to compare with. Three
  // comparisons thus take four reads, as in the last case. 0x41 and 0x40 count as equal since only
  // bit 6 matters.
  link.TogglePollLimit = 3;
  for (const Case& c : {Case{{0x40, 0x40}, true}, Case{{0x41, 0x40}, true}, Case{{0x40, 0x00, 0x00}, true},
                        Case{{0x00, 0x40, 0x00, 0x40}, false}}) {
    port.Clear();
    port.Script(c.reads);
    EXPECT_EQ(link.WaitToggle4Mb(), c.done);
    LinkWire want;
    for (std::size_t i = 0; i < c.reads.size(); ++i) want.ReadCartData();
    EXPECT_TRUE(SameTraffic(port.trace, want));
    EXPECT_TRUE(port.script.empty());
  }
  // The toggle test reports a timeout by its result alone; the wording is left to the erase or
  // program step that called it.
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
  link.ChipKind = 0;
  // Bit 6 changes on the second and third read and holds on the fourth, which ends the polling.
  port.Script({0x40, 0x00, 0x40, 0x40});
  EXPECT_TRUE(link.EraseFlash());
  EXPECT_TRUE(SameTraffic(port.trace, Wire("Erase4MbCommand; ReadCartData x4")));
  // Each of the 65536 pumps must fall at the trace length of the finished erase command: the whole
  // wait lies between the command and the first poll.
  EXPECT_EQ(pumpedAt, std::vector<std::size_t>(65536, Wire("Erase4MbCommand").Size()));
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(EraseTraffic, Chip4MbThatKeepsTogglingFails) {
  link.ChipKind = 0;
  link.TogglePollLimit = 5;
  bool high = false;
  // The value flips on every read, so no two neighbours agree. A limit of five comparisons gives
  // the six reads expected below.
  port.answer = [&](std::uint16_t) { return (high = !high) ? std::uint8_t{0x40} : std::uint8_t{0x00}; };
  EXPECT_FALSE(link.EraseChip4Mb());
  EXPECT_TRUE(SameTraffic(port.trace, Wire("Erase4MbCommand; ReadCartData x6")));
  EXPECT_EQ(host.Texts(), Messages{"erase error!!!"});
}

TEST_F(EraseTraffic, Chip16MbWaitsPollsStatusAndResets) {
  for (std::uint8_t kind : {1, 2}) {  // anything but the 4Mb chip takes the 16Mb erase
    port.Clear();
    pumpedAt.clear();
    link.ChipKind = kind;
    port.Script({0x00, 0x00, 0x80});
    EXPECT_TRUE(link.EraseFlash());
    // The reset is sent after a successful wait too, so the chip does not stay in its status
    // state.
    EXPECT_TRUE(SameTraffic(port.trace, Wire("Erase16MbCommand; ReadCartData; D ->; D ->; Reset16Mb")));
    EXPECT_EQ(pumpedAt, std::vector<std::size_t>(1001, Wire("Erase16MbCommand").Size()));
  }
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(EraseTraffic, Chip16MbFailurePostsStatusThenEraseErrorAndStillResets) {
  port.Script({0xA0});
  EXPECT_FALSE(link.EraseChip16Mb());
  EXPECT_TRUE(SameTraffic(port.trace, Wire("Erase16MbCommand; ReadCartData; Reset16Mb")));
  // Two layers report: the status wait names the failing bit, then the erase adds its own message.
  // The order is part of what is checked.
  EXPECT_EQ(host.Texts(), (Messages{"Fail in erase!!!", "erase error!!!"}));
}

TEST_F(EraseTraffic, Chip16MbNeverReadyEndsWithinTheBound) {
  link.StatusPollLimit = 50;
  port.answer = [](std::uint16_t) { return std::uint8_t{0x00}; };
  EXPECT_FALSE(link.EraseChip16Mb());
  EXPECT_EQ(port.ins, 50u);
  EXPECT_EQ(host.Texts(), (Messages{"Flash status never became ready.", "erase error!!!"}));
  // Reset16Mb follows the failed wait.
  LinkWire reset = Wire("Reset16Mb");
  // Without this check a trace shorter than the reset would put the start of the tail before
  // begin().
  ASSERT_GE(port.trace.size(), reset.Size());
  const std::vector<PortAccess> tail(port.trace.end() - static_cast<long>(reset.Size()), port.trace.end());
  EXPECT_TRUE(SameTraffic(tail, reset));
}

// ---- Bank programming

// What the cartridge answers and what the link must send, built up page by page from the
// documented sequences; tests then spoil single steps.
class ProgramTraffic : public LinkTraffic {
protected:
  void SetUp() override {
    // 256 * 13 is a multiple of 256, so the page number is added to keep pages from repeating. The
    // two halves of a page differ anyway, because 128 * 13 leaves 128 modulo 256.
    for (int i = 0; i < CartLink::kRomBank; ++i) link.Buffer[i] = static_cast<std::uint8_t>(i * 13 + (i >> 8));
  }
  const std::uint8_t* Bytes(int offset) const { return &link.Buffer[offset]; }
  std::vector<std::uint8_t> Copy(int offset, int count, int spoil = -1) const {
    std::vector<std::uint8_t> v(link.Buffer.begin() + offset, link.Buffer.begin() + offset + count);
    // The index counts from the offset, not from the start of the bank, and one flipped bit is
    // enough to make the read-back differ.
    if (spoil >= 0) v[spoil] ^= 0x80;
    return v;
  }

  // One write of 4Mb page p with its toggle test (toggleReads reads) and read-back.
  void Page4Mb(std::uint8_t bank, int p, int toggleReads = 2) {
    const std::uint8_t high = LinkWire::WindowHigh(bank, p);
    // The bank is selected after the unlock, because the unlock's own flash writes switch banks:
    // they go to 1, 0 and 1 again.
    want.Unlock4MbProgram().WriteCartByte(0x2000, bank).R(1, high).R(0, 0x00).R(2, 0x83).SelectRegister(3);
    // R0 is set to 0xFF for the toggle test, which therefore polls the last byte of the page. It
    // has to return to 0x00 before the read-back, or that would start at the wrong byte.
    want.Data(Bytes(p * 256), 256).R(2, 0x80).R(0, 0xFF);
    for (int i = 0; i < toggleReads; ++i) want.ReadCartData();
    want.R(0, 0x00).R(2, 0x81).SelectRegister(3).C(0x00).Read(256);
  }
  // Two equal answers are the shortest way through the toggle test and match the default of two
  // toggle reads in the expected traffic.
  void Toggle4MbDone() { port.Script({0x00, 0x00}); }

  // One write of a 16Mb half page with statusReads status reads (last one ready) and read-back.
  void Half16Mb(std::uint8_t bank, int p, std::uint8_t low, int statusReads = 1) {
    const std::uint8_t high = LinkWire::WindowHigh(bank, p);
    want.Unlock16MbProgram().WriteCartByte(0x2000, bank).R(1, high).R(0, low).R(2, 0x83).SelectRegister(3);
    want.Data(Bytes(p * 256 + low), 128).R(2, 0x80);
    want.ReadCartData().Read(statusReads - 1);
    // Reset16Mb writes to the flash in banks 2, 1 and 2, which leaves another bank and address
    // selected. Both are set again before the 128 bytes are read back.
    want.Reset16Mb().WriteCartByte(0x2000, bank).R(1, high).R(0, low).R(2, 0x81).SelectRegister(3).C(0x00).Read(128);
  }

  // Extends the expected traffic and the scripted answers together, so it must be called after all
  // pages have been queued.
  void Verify(std::uint8_t bank) {
    want.WholeBankRead(bank);
    port.Script(Copy(0, CartLink::kRomBank));
  }

  LinkWire want{kBase};
};

TEST_F(ProgramTraffic, Bank4MbWritesEveryPageReadsItBackAndVerifies) {
  // Bank 0 is programmed through the lower window and bank 5 through the upper one.
  for (std::uint8_t bank : {0, 5}) {
    port.Clear();
    host.actions.clear();
    want = Wire();
    link.ChipKind = 0;
    for (int p = 0; p < 64; ++p) {
      Page4Mb(bank, p);
      Toggle4MbDone();
      // The answers must be queued in the order of the traffic: the page's toggle reads first,
      // then its read-back.
      port.Script(Copy(p * 256, 256));
    }
    Verify(bank);
    EXPECT_TRUE(link.ProgramBank(bank));
    EXPECT_TRUE(SameTraffic(port.trace, want));
    EXPECT_EQ(host.Letters(), "wv");
    EXPECT_EQ(host.actions[0].colour, 0x0000FF);
    std::cout << "4Mb bank " << int(bank) << ": " << port.trace.size() << " port accesses to program and verify\n";
  }
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(ProgramTraffic, Page4MbThatDiffersOnceIsWrittenTwice) {
  link.ChipKind = 0;
  for (int p = 0; p < 64; ++p) {
    Page4Mb(1, p);
    Toggle4MbDone();
    // The spoiled byte is the first of page 3. The retry repeats the full sequence for this page,
    // unlock included, and the other 63 pages are written once.
    port.Script(Copy(p * 256, 256, p == 3 ? 0 : -1));
    if (p == 3) {
      Page4Mb(1, p);
      Toggle4MbDone();
      port.Script(Copy(p * 256, 256));
    }
  }
  Verify(1);
  EXPECT_TRUE(link.ProgramBank4Mb(1));
  EXPECT_TRUE(SameTraffic(port.trace, want));
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(ProgramTraffic, Page4MbThatNeverAgreesIsWrittenSixteenTimes) {
  link.ChipKind = 0;
  for (int n = 0; n < 16; ++n) {
    Page4Mb(1, 0);
    Toggle4MbDone();
    port.Script(Copy(0, 256, 255));  // the last byte differs: all 256 are still read
  }
  EXPECT_FALSE(link.ProgramBank4Mb(1));
  EXPECT_TRUE(SameTraffic(port.trace, want));
  EXPECT_EQ(host.Texts(), Messages{"retry write error!!!"});
  // No "v" follows: the bank is given up at page 0, before later pages or the verify.
  EXPECT_EQ(host.Letters(), "w");
}

TEST_F(ProgramTraffic, Page4MbToggleTimeoutIsReportedAndTheReadBackDecides) {
  link.ChipKind = 0;
  link.TogglePollLimit = 2;
  for (int p = 0; p < 64; ++p) {
    // With a limit of two comparisons the failing test takes three reads. Its message is posted,
    // but the page then reads back correctly, so it is neither written again nor counted as a
    // failure.
    Page4Mb(1, p, p == 0 ? 3 : 2);
    if (p == 0) port.Script({0x00, 0x40, 0x00});
    else Toggle4MbDone();
    port.Script(Copy(p * 256, 256));
  }
  Verify(1);
  EXPECT_TRUE(link.ProgramBank4Mb(1));
  EXPECT_TRUE(SameTraffic(port.trace, want));
  EXPECT_EQ(host.Texts(), Messages{"write error check(d6)!!!"});
}

TEST_F(ProgramTraffic, BankWhoseUnitsAgreeIsStillVerifiedAsAWhole) {
  link.ChipKind = 0;
  for (int p = 0; p < 64; ++p) {
    Page4Mb(5, p);
    Toggle4MbDone();
    port.Script(Copy(p * 256, 256));
  }
  want.BankSelect(5, false).PageRead(0x40).PageRead(0x41).PageRead(0x42, 0x00, 6);
  // The page read-backs matched; only this second, whole-bank reading differs, at 5 * 16384 + 517
  // = 82437. It stops at that byte and leaves the rest of the script unread.
  port.Script(Copy(0, CartLink::kRomBank, 2 * 256 + 5));
  EXPECT_FALSE(link.ProgramBank(5));
  EXPECT_TRUE(SameTraffic(port.trace, want));
  EXPECT_EQ(host.Texts(), Messages{"Verify Error at " + std::to_string(5 * 16384 + 2 * 256 + 5)});
}

TEST_F(ProgramTraffic, Bank16MbWritesHalfPagesWithStatusAndReset) {
  link.ChipKind = 1;
  std::vector<std::size_t> pumpedAt;
  host.onPump = [&] { pumpedAt.push_back(port.trace.size()); };
  for (int p = 0; p < 64; ++p) {
    for (std::uint8_t low : {0x00, 0x80}) {
      // The second half of page 7 sees two busy answers before the ready one, hence three status
      // reads there and one elsewhere.
      Half16Mb(3, p, low, p == 7 && low == 0x80 ? 3 : 1);
      if (p == 7 && low == 0x80) port.Script({0x00, 0x00});  // busy twice
      port.Script({0x80});
      port.Script(Copy(p * 256 + low, 128));
    }
  }
  // One more reset closes the bank, beyond those inside the half pages, and comes before the
  // verify.
  want.Reset16Mb();
  Verify(3);
  EXPECT_TRUE(link.ProgramBank(3));
  EXPECT_TRUE(SameTraffic(port.trace, want));
  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(host.Letters(), "wv");
  // ShowAction twice, Pause(201) after each of the 128 half pages.
  EXPECT_EQ(pumpedAt.size(), 2u + 128u * 201u);
  std::cout << "16Mb bank 3: " << port.trace.size() << " port accesses to program and verify\n";
}

TEST_F(ProgramTraffic, HalfPage16MbThatDiffersOnceIsWrittenTwice) {
  Half16Mb(2, 9, 0x80);
  port.Script({0x80});
  port.Script(Copy(9 * 256 + 0x80, 128, 0));
  Half16Mb(2, 9, 0x80);
  port.Script({0x80});
  port.Script(Copy(9 * 256 + 0x80, 128));
  // The arguments are bank, low address byte, page and buffer offset. The offset is passed
  // separately: 9 * 256 + 128 = 2432.
  EXPECT_TRUE(link.ProgramHalfPage16Mb(2, 0x80, 9, 9 * 256 + 0x80));
  EXPECT_TRUE(SameTraffic(port.trace, want));
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(ProgramTraffic, HalfPage16MbThatNeverAgreesIsWrittenFourTimes) {
  link.ChipKind = 1;
  for (int n = 0; n < 4; ++n) {
    Half16Mb(0, 0, 0x00);
    port.Script({0x80});
    // The last byte differs, so each of the four attempts reads its full 128 bytes before the next
    // one starts with a new unlock.
    port.Script(Copy(0, 128, 127));
  }
  EXPECT_FALSE(link.ProgramBank16Mb(0));
  EXPECT_TRUE(SameTraffic(port.trace, want));
  EXPECT_EQ(host.Texts(), Messages{"Write failed... after retries."});
}

TEST_F(ProgramTraffic, HalfPage16MbStatusFailureEndsTheBankWithoutReset) {
  struct Case {
    std::uint8_t status;
    const char* first;
  };
  for (const Case& c : {Case{0x90, "Fail in program flashRam!!!"}, Case{0xA0, "Fail in erase!!!"}}) {
    port.Clear();
    host.messages.clear();
    want = Wire();
    link.ChipKind = 1;
    want.Unlock16MbProgram().WriteCartByte(0x2000, 1).R(1, 0x40).R(0, 0x00).R(2, 0x83).SelectRegister(3);
    want.Data(Bytes(0), 128).R(2, 0x80).ReadCartData();
    port.Script({c.status});
    EXPECT_FALSE(link.ProgramBank(1));
    // The traffic stops at the status read. Unlike a failed read-back, a failure bit leads to no
    // further attempt.
    EXPECT_TRUE(SameTraffic(port.trace, want));
    EXPECT_EQ(host.Texts(), (Messages{c.first, "write error wait status!!!"}));
  }
}

TEST_F(ProgramTraffic, HalfPage16MbNeverReadyEndsWithinTheBound) {
  link.ChipKind = 1;
  link.StatusPollLimit = 20;
  port.answer = [](std::uint16_t) { return std::uint8_t{0x40}; };
  EXPECT_FALSE(link.ProgramBank(0));
  // Exactly 20 reads also means that a timeout is not retried; a second attempt would have polled
  // again.
  EXPECT_EQ(port.ins, 20u);
  EXPECT_EQ(host.Texts(), (Messages{"Flash status never became ready.", "write error wait status!!!"}));
}

TEST_F(ProgramTraffic, NoKnownChipProgramsNothing) {
  link.ChipKind = 2;
  // Programming refuses an unknown chip before it shows any action, whereas EraseFlash sends the
  // 16Mb command for the same kind.
  EXPECT_FALSE(link.ProgramBank(0));
  EXPECT_TRUE(port.trace.empty());
  EXPECT_TRUE(host.messages.empty());
  EXPECT_TRUE(host.actions.empty());
  EXPECT_EQ(host.pumps, 0);
}

}  // namespace
}  // namespace quelmix::test
