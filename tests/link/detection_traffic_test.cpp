// Port traffic and results of the card check: port numbers, the programmer probe, chip detection.
#include "LinkTrafficFixture.h"

namespace quelmix::test {
namespace {

using Label = LinkHost::Label;

// The two reads must return 0x12 and 0x34 in that order. The wrong answers cover one bad register,
// swapped values and a port on which nothing drives the lines; the traffic is the same for each,
// so a bad first value does not cut the probe short.
TEST_F(LinkTraffic, ProbeCountsOnlyBothRegistersReadingBack) {
  struct Answer {
    std::uint8_t high, low;
    bool present;
  };
  for (const Answer& a : {Answer{0x12, 0x34, true}, Answer{0x12, 0x35, false}, Answer{0x12, 0xFF, false},
                          Answer{0x34, 0x12, false}, Answer{0xFF, 0xFF, false}}) {
    port.Clear();
    port.Script({a.high, a.low});
    EXPECT_EQ(link.ProbeExchanger(), a.present) << std::hex << int(a.high) << " " << int(a.low);
    EXPECT_TRUE(SameTraffic(port.trace, Wire("ProbeExchanger")));
  }
}

class PortNumbers : public LinkTraffic, public ::testing::WithParamInterface<std::uint16_t> {};

// The fixture has already set the numbers for 0x378, so for the other bases the check must replace
// them from host.portBase. The odd base 0x1235 shows that offsets are added and not merged as
// bits: 0x1235 + 1 is 0x1236, while an OR would leave 0x1235.
TEST_P(PortNumbers, ComeFromThePortBaseAtEveryCheck) {
  const std::uint16_t base = GetParam();
  host.portBase = base;
  EXPECT_FALSE(link.CheckCard());  // nothing answers: every read is 0xFF

  EXPECT_EQ(link.CurrentPortBase, base);
  EXPECT_EQ(link.DataPort, base);
  EXPECT_EQ(link.StatusPort, base + 1);
  EXPECT_EQ(link.ControlPort, base + 2);
  EXPECT_EQ(link.EppAddressPort, base + 3);
  EXPECT_EQ(link.EppDataPort, base + 4);
  // The expected traffic is built from the parameter, not through Wire(), which would follow
  // whatever base the link ended up with. It ends after the probe: a failed check sends no
  // CloseLink.
  EXPECT_TRUE(SameTraffic(port.trace, LinkWire(base, "OpenLink; ProbeExchanger")));
  EXPECT_EQ(host.LabelText(Label::GBExchanger), "(Not Found)");
  EXPECT_EQ(host.LabelText(Label::FlashRamSize), "(Not Found)");
  EXPECT_TRUE(host.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Link, PortNumbers, ::testing::Values(0x378, 0x278, 0x3BC, 0x1235));

TEST_F(LinkTraffic, ChangedPortBaseTakesEffectAtTheNextCheck) {
  link.CheckCard();
  host.portBase = 0x278;
  port.Clear();
  link.CheckCard();
  EXPECT_TRUE(SameTraffic(port.trace, LinkWire(0x278, "OpenLink; ProbeExchanger")));
}

struct DetectCase {
  const char* name;
  std::vector<std::uint8_t> chipAnswers;  // reads after the probe
  const char* detection;                  // traffic between the probe and the final CloseLink
  // 0 stands for the 4Mb chip, 1 for the 16Mb chip and 2 for none recognised. The flash operations
  // choose their command set by this number.
  std::uint8_t chipKind;
  const char* flashLabel;
  std::int32_t flashSize;
  std::int32_t sramBanks;
};

class Detection : public LinkTraffic, public ::testing::WithParamInterface<DetectCase> {};

TEST_P(Detection, IdentifiesTheChipWithTheDocumentedSequences) {
  const DetectCase& c = GetParam();
  // Set beforehand so that the check further down proves that CheckCard clears it.
  link.Mbc1Mode = true;
  port.Script({0x12, 0x34});
  // Queued behind the two probe answers, so the link meets these values in the order of its reads
  // during chip detection.
  port.Script(c.chipAnswers);
  std::vector<std::size_t> pumpedAt;
  // Storing the trace length at each pump shows where in the traffic a wait took place, not just
  // how long it was.
  host.onPump = [&] { pumpedAt.push_back(port.trace.size()); };

  EXPECT_TRUE(link.CheckCard());

  EXPECT_TRUE(SameTraffic(port.trace, Wire("OpenLink; ProbeExchanger")(c.detection)("CloseLink")));
  // Nothing may be left over: a detection that stopped early would leave answers in the script.
  EXPECT_TRUE(port.script.empty());
  EXPECT_EQ(link.ChipKind, c.chipKind);
  EXPECT_EQ(link.FlashSize, c.flashSize);
  EXPECT_EQ(link.SramBankCount, c.sramBanks);
  EXPECT_FALSE(link.Mbc1Mode);
  EXPECT_EQ(host.LabelText(Label::GBExchanger), "Found");
  EXPECT_EQ(host.LabelText(Label::FlashRamSize), c.flashLabel);
  EXPECT_TRUE(host.messages.empty());
  // The only wait: Pause(201) straight after the 4Mb identification entry.
  const std::size_t afterEntry = Wire("OpenLink; ProbeExchanger; Id4MbEntry").Size();
  EXPECT_EQ(pumpedAt, std::vector<std::size_t>(201, afterEntry));
}

// The 4Mb second byte is read only after 0xDA, and the 16Mb second byte only after 0xC2. So
// Chip16Mb needs three answers, the first being a 4Mb reply that does not fit, while DaWithout46
// needs four and NoChip just two.
INSTANTIATE_TEST_SUITE_P(
    Link, Detection,
    ::testing::Values(
        DetectCase{"Chip4Mb", {0xDA, 0x46},
                   "Id4MbEntry; SetCartAddress(0x0000); ReadCartData; SetCartAddress(0x0001); ReadCartData; Id4MbExit",
                   0, "4Mb", 524288, 4},
        DetectCase{"Chip16Mb", {0xC2, 0xC2, 0xF1},
                   "Id4MbEntry; SetCartAddress(0x0000); ReadCartData; Id16Mb; "
                   "SetCartAddress(0x0000); ReadCartData; SetCartAddress(0x0002); ReadCartData; Reset16Mb",
                   1, "16Mb", 2097152, 16},
        // No 4Mb exit sequence before the 16Mb identification.
        DetectCase{"DaWithout46", {0xDA, 0x45, 0xC2, 0xF1},
                   "Id4MbEntry; SetCartAddress(0x0000); ReadCartData; SetCartAddress(0x0001); ReadCartData; Id16Mb; "
                   "SetCartAddress(0x0000); ReadCartData; SetCartAddress(0x0002); ReadCartData; Reset16Mb",
                   1, "16Mb", 2097152, 16},
        DetectCase{"NoChip", {0xFF, 0xFF},
                   "Id4MbEntry; SetCartAddress(0x0000); ReadCartData; Id16Mb; SetCartAddress(0x0000); ReadCartData; "
                   "Reset16Mb",
                   2, "(Not Found)", 0, 4},
        // The 16Mb device code is read at 0x0002, and it has to be 0xF1.
        DetectCase{"C2WithoutF1", {0x00, 0xC2, 0x00},
                   "Id4MbEntry; SetCartAddress(0x0000); ReadCartData; Id16Mb; SetCartAddress(0x0000); ReadCartData; "
                   "SetCartAddress(0x0002); ReadCartData; Reset16Mb",
                   2, "(Not Found)", 0, 4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkTraffic, FailedProbeRewritesBothLabelsButKeepsSizes) {
  port.Script({0x12, 0x34, 0xDA, 0x46});
  ASSERT_TRUE(link.CheckCard());
  // Now the second register reads back wrong. ChipKind drops to 2, yet FlashSize and SramBankCount
  // still describe the chip found before, so a caller has to go by the result or ChipKind, not by
  // the sizes.
  port.Script({0x12, 0x00});
  EXPECT_FALSE(link.CheckCard());
  EXPECT_EQ(host.LabelText(Label::GBExchanger), "(Not Found)");
  EXPECT_EQ(host.LabelText(Label::FlashRamSize), "(Not Found)");
  EXPECT_EQ(link.ChipKind, 2);
  EXPECT_EQ(link.FlashSize, 524288);
  EXPECT_EQ(link.SramBankCount, 4);
}

TEST_F(LinkTraffic, NtPatchMarksGiveIOOnceAndChangesNoTraffic) {
  host.ntPatch = false;
  link.CheckCard();
  EXPECT_FALSE(link.GiveIOOpened);
  // A copy, because Clear() below empties the trace it is compared with.
  const auto plain = port.trace;

  host.ntPatch = true;
  // The second round runs with GiveIOOpened already true and must behave just like the first.
  for (int i = 0; i < 2; ++i) {
    port.Clear();
    link.CheckCard();
    EXPECT_TRUE(link.GiveIOOpened);
    EXPECT_EQ(port.trace, plain);
  }
  EXPECT_TRUE(host.messages.empty());
}

}  // namespace
}  // namespace quelmix::test
