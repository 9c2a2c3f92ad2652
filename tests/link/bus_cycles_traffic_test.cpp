// Port traffic of the register protocol, the bus cycles, bank reads and SRAM pages.
#include <functional>
#include <numeric>

#include "link/LinkTrafficFixture.h"

namespace quelmix::test {
namespace {

// One call on the link and the complete port traffic it must cause. The text is handed to
// LinkWire, which takes raw accesses as well as the names of whole operations, separated by
// semicolons.
struct PrimitiveCase {
  const char* name;
  // Runs on a link whose port numbers the fixture has filled in, so a single step can be called
  // without a card check, whose own traffic would land in the trace.
  std::function<void(CartLink&)> run;
  // Flash offsets split into a bank of 0x4000 bytes and an address. 0x7C123 is bank 0x1F with
  // 0x0123 left; outside bank 0 the address gets 0x4000 added, so the high byte is 0x41 and the
  // low byte 0x23. The 16Mb calls take word offsets and double them first: 0x5555 becomes 0xAAAA,
  // which is bank 2 with 0x2AAA left, sent as 0x6AAA.
  const char* expected;
};

// LinkTraffic already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class PrimitiveTraffic : public LinkTraffic, public ::testing::WithParamInterface<PrimitiveCase> {};

TEST_P(PrimitiveTraffic, MakesExactlyTheDocumentedAccesses) {
  GetParam().run(link);
  // The trace is compared as a whole, so an additional, missing or reordered access fails the case
  // just as a wrong value does.
  EXPECT_TRUE(sameTraffic(port.trace, wire(GetParam().expected)));
  EXPECT_TRUE(host.messages.empty());
}

// The first group is written in raw accesses only; later ones build on names checked above them.
INSTANTIATE_TEST_SUITE_P(
    Link, PrimitiveTraffic,
    ::testing::Values(
        PrimitiveCase{"ControlSelect", [](CartLink& l) { l.controlSelect(); }, "C <- 0x05"},
        PrimitiveCase{"ControlWrite", [](CartLink& l) { l.controlWrite(); }, "C <- 0x01"},
        PrimitiveCase{"ControlRead", [](CartLink& l) { l.controlRead(); }, "C <- 0x00"},
        PrimitiveCase{"ControlIdle", [](CartLink& l) { l.controlIdle(); }, "C <- 0x04"},
        PrimitiveCase{"SelectRegister", [](CartLink& l) { l.selectRegister(CartLink::Register::Mode); },
                      "C <- 0x05; A <- 2"},
        PrimitiveCase{"WriteRegister", [](CartLink& l) { l.writeRegister(CartLink::Register::AddressHigh, 0x12); },
                      "C <- 0x05; A <- 1; C <- 0x01; D <- 0x12"},
        PrimitiveCase{"OpenLink", [](CartLink& l) { l.openLink(); }, "S <- 0x01; R2 <- 0x00; R2 <- 0x80"},
        PrimitiveCase{"CloseLink", [](CartLink& l) { l.closeLink(); }, "R2 <- 0x00; C <- 0x04"},
        PrimitiveCase{"SetCartAddress", [](CartLink& l) { l.setCartAddress(0xA1B2); },
                      "R0 <- 0xB2; R1 <- 0xA1; C <- 0x05; A <- 3; C <- 0x00"},
        PrimitiveCase{"WriteCartByte", [](CartLink& l) { l.writeCartByte(0x6000, 0x01); },
                      "R2 <- 0x80; R0 <- 0x00; R1 <- 0x60; R3 <- 0x01; C <- 0x00"},
        // Bit 15 is cleared: 0xA000 lands on the ROM bank register at 0x2000.
        PrimitiveCase{"WriteCartByteClearsBit15", [](CartLink& l) { l.writeCartByte(0xA000, 0x5A); },
                      "R2 <- 0x80; R0 <- 0x00; R1 <- 0x20; R3 <- 0x5A; C <- 0x00"},
        PrimitiveCase{"WriteCartData", [](CartLink& l) { l.writeCartData(0x77); }, "R3 <- 0x77"},
        PrimitiveCase{"ReadCartData", [](CartLink& l) { l.readCartData(); }, "C <- 0x05; A <- 3; C <- 0x00; D ->"},
        PrimitiveCase{"WriteFlashData", [](CartLink& l) { l.writeFlashData(0x99); },
                      "R2 <- 0x82; C <- 0x05; A <- 3; C <- 0x01; D <- 0x99; R2 <- 0x80; C <- 0x05; A <- 3"},
        PrimitiveCase{"SetSecondaryBankZeroStillWrites", [](CartLink& l) { l.setSecondaryBank(0); },
                      "R0 <- 0x00; R1 <- 0x40; C <- 0x05; A <- 3; C <- 0x00; R3 <- 0x00"},

        PrimitiveCase{"WriteFlash4MbBank1", [](CartLink& l) { l.writeFlash4Mb(0x5555, 0xAA); },
                      "SetCartAddress(0x2000); C <- 0x01; D <- 0x01; R1 <- 0x55; R0 <- 0x55; WriteFlashData(0xAA)"},
        PrimitiveCase{"WriteFlash4MbBank0", [](CartLink& l) { l.writeFlash4Mb(0x2AAA, 0x55); },
                      "SetCartAddress(0x2000); C <- 0x01; D <- 0x00; R1 <- 0x2A; R0 <- 0xAA; WriteFlashData(0x55)"},
        PrimitiveCase{"WriteFlash4MbLastBank", [](CartLink& l) { l.writeFlash4Mb(0x7C123, 0x00); },
                      "SetCartAddress(0x2000); C <- 0x01; D <- 0x1F; R1 <- 0x41; R0 <- 0x23; WriteFlashData(0x00)"},
        // Five bank bits: an offset past 512 KB wraps to bank 0.
        PrimitiveCase{"WriteFlash4MbBankMask", [](CartLink& l) { l.writeFlash4Mb(0x80010, 0x01); },
                      "SetCartAddress(0x2000); C <- 0x01; D <- 0x00; R1 <- 0x00; R0 <- 0x10; WriteFlashData(0x01)"},
        PrimitiveCase{"WriteFlash16MbWord5555", [](CartLink& l) { l.writeFlash16Mb(0x5555, 0xAA); },
                      "R2 <- 0x80; SetCartAddress(0x2000); C <- 0x01; D <- 0x02; R1 <- 0x6A; R0 <- 0xAA; "
                      "WriteFlashData(0xAA)"},
        PrimitiveCase{"WriteFlash16MbWord2AAA", [](CartLink& l) { l.writeFlash16Mb(0x2AAA, 0x55); },
                      "R2 <- 0x80; SetCartAddress(0x2000); C <- 0x01; D <- 0x01; R1 <- 0x55; R0 <- 0x54; "
                      "WriteFlashData(0x55)"},
        // Eight bank bits for the 16Mb part.
        PrimitiveCase{"WriteFlash16MbHighBank", [](CartLink& l) { l.writeFlash16Mb(0xFE001, 0x11); },
                      "R2 <- 0x80; SetCartAddress(0x2000); C <- 0x01; D <- 0x7F; R1 <- 0x40; R0 <- 0x02; "
                      "WriteFlashData(0x11)"},
        PrimitiveCase{"Reset16Mb", [](CartLink& l) { l.reset16Mb(); },
                      "WriteFlash16Mb(0x5555, 0xAA); WriteFlash16Mb(0x2AAA, 0x55); WriteFlash16Mb(0x5555, 0xF0)"},
        PrimitiveCase{"Unlock4MbProgram", [](CartLink& l) { l.unlock4MbProgram(); },
                      "WriteFlash4Mb(0x5555, 0xAA); WriteFlash4Mb(0x2AAA, 0x55); WriteFlash4Mb(0x5555, 0xA0)"},
        PrimitiveCase{"Unlock16MbProgram", [](CartLink& l) { l.unlock16MbProgram(); },
                      "WriteFlash16Mb(0x5555, 0xAA); WriteFlash16Mb(0x2AAA, 0x55); WriteFlash16Mb(0x5555, 0xA0)"},

        // 0x0000 gets 0x0A, 0xC0 and finally 0x0A again: the SRAM is left enabled.
        PrimitiveCase{"EnableSram", [](CartLink& l) { l.enableSram(); },
                      "OpenLink; SetCartAddress(0x0000); R3 <- 0x0A; R3 <- 0xC0; SetCartAddress(0xA000); R3 <- 0xA0; "
                      "SetCartAddress(0xA100); R3 <- 0xC0; SetCartAddress(0x0000); R3 <- 0x0A"},
        PrimitiveCase{"ReadSramPageLast", [](CartLink& l) { l.readSramPage(31, 512); },
                      "R1 <- 0xBF; R0 <- 0x00; R2 <- 0x81; C <- 0x05; A <- 3; C <- 0x00; D -> x256; R2 <- 0x80"},
        PrimitiveCase{"ClearSramPage", [](CartLink& l) { l.clearSramPage(4); },
                      "R1 <- 0xA4; R0 <- 0x00; R2 <- 0x81; SelectRegister(3); C <- 0x01; D <- 0x00 x256; R2 <- 0x80"}),
    [](const auto& info) { return std::string(info.param.name); });

// The page number goes into the high address byte on top of 0xA0, so page 0 starts at 0xA000. The
// value 0x81 written to R2 before the data is taken back to 0x80 after it.
TEST_F(LinkTraffic, WriteSramPageSendsTheBufferBytesInOrder) {
  // The bytes count up and wrap at 256, so the page sent runs from 0x10 to 0xFF and then from 0x00
  // to 0x0F. Each value occurs once in it, which makes a skipped, repeated or swapped byte
  // visible.
  std::iota(link.buffer.begin(), link.buffer.end(), std::uint8_t{0x10});
  link.writeSramPage(0, 256);
  LinkWire want = wire("R1 <- 0xA0; R0 <- 0x00; R2 <- 0x81; SelectRegister(3); C <- 0x01");
  want.data(&link.buffer[256], 256)("R2 <- 0x80");
  EXPECT_TRUE(sameTraffic(port.trace, want));
}

// The scripted answers 1 to 255 and then 0 must land at 7936 to 8191. The bytes on either side,
// 7935 and 8192, must still be zero, so a read that starts too early or runs too far is caught.
TEST_F(LinkTraffic, ReadSramPageFillsTheBufferAtTheOffset) {
  std::vector<std::uint8_t> page(256);
  std::iota(page.begin(), page.end(), std::uint8_t{1});
  port.script(page);
  link.readSramPage(3, 8192 - 256);
  EXPECT_TRUE(std::equal(page.begin(), page.end(), link.buffer.begin() + 8192 - 256));
  EXPECT_EQ(link.buffer[8192 - 257], 0);
  EXPECT_EQ(link.buffer[8192], 0);
}

// Valid SRAM pages are 0 to 31, and the 256 bytes at the given offset must lie wholly inside the
// buffer. Offset kBufferSize - 255 would end one byte past it, while kBufferSize - 256 is the last
// one accepted.
TEST_F(LinkTraffic, SramPagesOutsideTheBankOrBufferAreRefusedBeforeAnyAccess) {
  EXPECT_THROW(link.readSramPage(32, 0), std::out_of_range);
  EXPECT_THROW(link.writeSramPage(-1, 0), std::out_of_range);
  EXPECT_THROW(link.clearSramPage(32), std::out_of_range);
  EXPECT_THROW(link.readSramPage(0, CartLink::kBufferSize - 255), std::out_of_range);
  EXPECT_THROW(link.writeSramPage(0, -1), std::out_of_range);
  EXPECT_NO_THROW(link.readSramPage(31, CartLink::kBufferSize - 256));
  // The accepted read above has left its accesses in the trace. They are dropped here so that the
  // empty trace at the end speaks for the half page call, whose 128 bytes from kBufferSize - 127
  // would also end one byte too far.
  port.clear();
  EXPECT_THROW(link.programHalfPage16Mb(0, 0x80, 63, CartLink::kBufferSize - 127), std::out_of_range);
  EXPECT_TRUE(port.trace.empty());
}

// ---- Bank reads

struct BankCase {
  const char* name;
  // In MBC1 mode the number is split: the low five bits go to 0x2000 and the bits above them to
  // the secondary bank. 0x60 gives secondary bank 3 and low bits 0. Without the mode the whole
  // number goes to 0x2000, as with 0x21.
  std::uint8_t bank;
  bool mbc1;
  const char* selection;   // the cartridge writes before the pages
  // 0x00 when the number written to 0x2000 is zero, since the bank is then read at 0x0000 to
  // 0x3FFF; otherwise 0x40, for 0x4000 to 0x7FFF. MBC1 bank 0x20 is therefore read in the lower
  // half although it is not bank 0.
  std::uint8_t firstHigh;  // high address byte of page 0
};

class ReadBankTraffic : public LinkTraffic, public ::testing::WithParamInterface<BankCase> {};

TEST_P(ReadBankTraffic, SelectsTheBankThenReadsSixtyFourPages) {
  const BankCase& c = GetParam();
  link.mbc1Mode = c.mbc1;
  std::vector<std::uint8_t> bank(CartLink::kRomBank);
  // Byte j of page p is 7 * j + p modulo 256, so each page differs from its neighbours and pages
  // stored in the wrong order do not compare equal.
  for (std::size_t i = 0; i < bank.size(); ++i) bank[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  port.script(bank);

  link.readBank(c.bank);

  LinkWire want = wire(c.selection);
  // The high address byte goes up by one for each page: 0x40 to 0x7F for a switched bank, 0x00 to
  // 0x3F for the lower half.
  for (int p = 0; p < 64; ++p) want.pageRead(static_cast<std::uint8_t>(c.firstHigh + p));
  EXPECT_TRUE(sameTraffic(port.trace, want));
  EXPECT_TRUE(std::equal(bank.begin(), bank.end(), link.buffer.begin()));
  // The indicator is set once for the bank, not once for each of its 64 pages.
  ASSERT_EQ(host.actions.size(), 1u);
  EXPECT_EQ(host.actions[0], (RecordingHost::Action{"r", 0x008000}));
}

INSTANTIATE_TEST_SUITE_P(
    Link, ReadBankTraffic,
    ::testing::Values(
        BankCase{"Bank0", 0x00, false, "WriteCartByte(0x2000, 0x00)", 0x00},
        BankCase{"Bank1", 0x01, false, "WriteCartByte(0x2000, 0x01)", 0x40},
        BankCase{"Bank21Plain", 0x21, false, "WriteCartByte(0x2000, 0x21)", 0x40},
        BankCase{"Mbc1Bank0", 0x00, true,
                 "WriteCartByte(0x6000, 0x00); SetSecondaryBank(0x00); WriteCartByte(0x2000, 0x00)", 0x00},
        BankCase{"Mbc1Bank20", 0x20, true,
                 "WriteCartByte(0x6000, 0x00); SetSecondaryBank(0x01); WriteCartByte(0x2000, 0x00)", 0x00},
        BankCase{"Mbc1Bank21", 0x21, true, "WriteCartByte(0x6000, 0x00); WriteCartByte(0x2000, 0x01)", 0x40},
        BankCase{"Mbc1Bank60", 0x60, true,
                 "WriteCartByte(0x6000, 0x00); SetSecondaryBank(0x03); WriteCartByte(0x2000, 0x00)", 0x00}),
    [](const auto& info) { return std::string(info.param.name); });

// Verifying compares what the port answers with the link's buffer. SetUp fills the buffer first,
// and each test then scripts the cartridge from it, so the two differ only where the test asks for
// it.
class VerifyBankTraffic : public LinkTraffic {
protected:
  // The bank's bytes as the cartridge holds them: the buffer, with byte `at` flipped (-1: none).
  void cartridgeHolds(int at) {
    std::vector<std::uint8_t> cart(link.buffer.begin(), link.buffer.begin() + CartLink::kRomBank);
    if (at >= 0) cart[at] ^= 0x01;
    port.script(cart);
  }
  void SetUp() override {
    // The low byte of the index is mixed with the page number, so pages differ from one another:
    // index 0x0205 holds 0x05 ^ 0x02, which is 0x07.
    for (int i = 0; i < CartLink::kRomBank; ++i) link.buffer[i] = static_cast<std::uint8_t>(i ^ (i >> 8));
  }
};

TEST_F(VerifyBankTraffic, AgreeingBankReadsEveryPageAndShowsV) {
  cartridgeHolds(-1);
  EXPECT_TRUE(link.verifyBank(2));
  EXPECT_TRUE(sameTraffic(port.trace, wire().wholeBankRead(2)));
  EXPECT_TRUE(host.messages.empty());
  ASSERT_EQ(host.actions.size(), 1u);
  EXPECT_EQ(host.actions[0], (RecordingHost::Action{"v", 0xFF0000}));
}

// The address counts from the start of the ROM: 3 * 16384 for the bank, 2 * 256 for the page and 5
// for the byte make 49669.
TEST_F(VerifyBankTraffic, FirstDifferenceIsReportedByAddressAndEndsTheReading) {
  cartridgeHolds(2 * 256 + 5);
  EXPECT_FALSE(link.verifyBank(3));
  EXPECT_EQ(host.messages, (std::vector<RecordingHost::Message>{{kMessageError, "Verify Error at 49669"}}));
  LinkWire want = wire("WriteCartByte(0x2000, 0x03)");
  // Two full pages pass, then the third is read from low address 0x00 for 6 bytes. Offsets 0 to 5
  // include the byte that differs, and nothing after it is fetched.
  want.pageRead(0x40).pageRead(0x41).pageRead(0x42, 0x00, 6);
  EXPECT_TRUE(sameTraffic(port.trace, want));
}

// Bank 0x21 is bank 1 inside its group of 32, so a difference in its first byte is reported at 1 *
// 16384, not at 33 * 16384.
TEST_F(VerifyBankTraffic, Mbc1DifferenceCountsFromTheBankInsideItsGroup) {
  link.mbc1Mode = true;
  cartridgeHolds(0);
  EXPECT_FALSE(link.verifyBank(0x21));
  EXPECT_EQ(host.texts(), std::vector<std::string>{"Verify Error at 16384"});
}

// ---- Waits and the action indicator

TEST_F(LinkTraffic, PausePumpsCountTimesAndTouchesNoPort) {
  link.pause(201);
  EXPECT_EQ(host.pumps, 201);
  link.pause(0);
  EXPECT_EQ(host.pumps, 201);
  // The scale divides the counts that follow: 201 becomes 2 pumps, and 1, which would round down
  // to none, is raised to 1. With the 201 from before, the total is 204.
  link.setPumpScale(100);
  link.pause(201);
  link.pause(1);  // a wait never vanishes completely
  EXPECT_EQ(host.pumps, 201 + 2 + 1);
  EXPECT_TRUE(port.trace.empty());
}

// A letter without a colour of its own, here x, still reaches the host, but with an empty colour.
// It also pumps once like the others, which makes four pumps for four letters.
TEST_F(LinkTraffic, ShowActionColoursOnlyItsOwnLettersAndPumpsOnce) {
  for (const char* letter : {"r", "w", "v", "x"}) link.showAction(letter);
  EXPECT_EQ(host.actions, (std::vector<RecordingHost::Action>{
                              {"r", 0x008000}, {"w", 0x0000FF}, {"v", 0xFF0000}, {"x", std::nullopt}}));
  EXPECT_EQ(host.pumps, 4);
  EXPECT_TRUE(port.trace.empty());
}

// ---- What the link passes on

TEST_F(LinkTraffic, RefusedPortAndAbortedPumpEndTheOperation) {
  // Neither error may be swallowed by the link: a port that refuses and a port that is not set
  // both surface as PortError, the latter instead of a null pointer being followed.
  RefusedPort refusing("refused");
  link.setPort(&refusing);
  EXPECT_THROW(link.checkCard(), PortError);
  link.setPort(nullptr);
  EXPECT_THROW(link.openLink(), PortError);

  // The fixture's recording port goes back in, with two answers scripted, so that checkCard gets
  // as far as pumping the host. The exception thrown from the pump must leave checkCard with its
  // own type, distinct from PortError.
  link.setPort(&port);
  port.script({0x12, 0x34});
  host.onPump = [] { throw LinkAborted{}; };
  EXPECT_THROW(link.checkCard(), LinkAborted);
}

}  // namespace
}  // namespace quelmix::test
