// Port traffic and results of the card check: port numbers, the programmer probe, chip detection.
#include "link/LinkTrafficFixture.h"

namespace quelmix::test {
namespace {

using Label = LinkHost::Label;

// The two scripted bytes answer the probe's two reads in order, and 0x12 followed by 0x34 is the
// one accepted pair. The other rows spoil the second byte, swap the two, or return 0xFF as a port
// with nothing on it does.
TEST_F(LinkTraffic, ProbeCountsOnlyBothRegistersReadingBack) {
  struct Answer {
    std::uint8_t high, low;
    bool present;
  };
  for (const Answer& a : {Answer{0x12, 0x34, true}, Answer{0x12, 0x35, false}, Answer{0x12, 0xFF, false},
                          Answer{0x34, 0x12, false}, Answer{0xFF, 0xFF, false}}) {
    port.clear();
    port.script({a.high, a.low});
    EXPECT_EQ(link.probeExchanger(), a.present) << std::hex << int(a.high) << " " << int(a.low);
    // The full sequence is expected for each answer, so the probe may not stop early when the
    // first byte is already wrong, as in 0x34, 0x12.
    EXPECT_TRUE(sameTraffic(port.trace, wire("ProbeExchanger")));
  }
}

class PortNumbers : public LinkTraffic, public ::testing::WithParamInterface<std::uint16_t> {};

// For base 0x378 the five registers come out as 0x378, 0x379, 0x37A, 0x37B and 0x37C.
TEST_P(PortNumbers, ComeFromThePortBaseAtEveryCheck) {
  const std::uint16_t base = GetParam();
  host.base = base;
  EXPECT_FALSE(link.checkCard());  // nothing answers: every read is 0xFF

  EXPECT_EQ(link.currentPortBase, base);
  EXPECT_EQ(link.dataPort, base);
  EXPECT_EQ(link.statusPort, base + 1);
  EXPECT_EQ(link.controlPort, base + 2);
  EXPECT_EQ(link.eppAddressPort, base + 3);
  EXPECT_EQ(link.eppDataPort, base + 4);
  // The expected traffic is built on the same base and ends with the probe: after a failed probe
  // no chip is looked for and no CloseLink follows.
  EXPECT_TRUE(sameTraffic(port.trace, LinkWire(base, "OpenLink; ProbeExchanger")));
  EXPECT_EQ(host.labelText(Label::GBExchanger), "(Not Found)");
  EXPECT_EQ(host.labelText(Label::FlashRamSize), "(Not Found)");
  EXPECT_TRUE(host.messages.empty());
}

// 0x1235 is odd, so the offsets have to be added: 0x1235 + 1 is 0x1236, while setting bit 0 would
// leave 0x1235 unchanged.
INSTANTIATE_TEST_SUITE_P(Link, PortNumbers, ::testing::Values(0x378, 0x278, 0x3BC, 0x1235));

TEST_F(LinkTraffic, ChangedPortBaseTakesEffectAtTheNextCheck) {
  link.checkCard();
  // Nothing is set on the link itself; the next check has to fetch the new base from the host.
  host.base = 0x278;
  port.clear();
  link.checkCard();
  EXPECT_TRUE(sameTraffic(port.trace, LinkWire(0x278, "OpenLink; ProbeExchanger")));
}

struct DetectCase {
  const char* name;
  std::vector<std::uint8_t> chipAnswers;  // reads after the probe
  const char* detection;                  // traffic between the probe and the final CloseLink
  const FlashChip* chip;                  // nullptr: none found
  const char* flashLabel;
  // In bytes, while the label counts megabits: 4Mb is 524288 and 16Mb is 2097152.
  std::int32_t flashSize;
  // With no chip found the link still reports 4 banks, so this value does not tell whether a chip
  // is there.
  std::int32_t sramBanks;
};

class Detection : public LinkTraffic, public ::testing::WithParamInterface<DetectCase> {};

TEST_P(Detection, IdentifiesTheChipWithTheDocumentedSequences) {
  const DetectCase& c = GetParam();
  // Starts true so that the false expected below proves that the check cleared it.
  link.mbc1Mode = true;
  port.script({0x12, 0x34});
  port.script(c.chipAnswers);
  std::vector<std::size_t> pumpedAt;
  // Stores how long the trace was at each pump, which places the waits within the port traffic.
  host.onPump = [&] { pumpedAt.push_back(port.trace.size()); };

  EXPECT_TRUE(link.checkCard());

  EXPECT_TRUE(sameTraffic(port.trace, wire("OpenLink; ProbeExchanger")(c.detection)("CloseLink")));
  // A byte left over would mean that the link made fewer reads than the case provides for.
  EXPECT_TRUE(port.scripted.empty());
  EXPECT_EQ(link.flashChip, c.chip);
  EXPECT_EQ(link.flashSize, c.flashSize);
  EXPECT_EQ(link.sramBankCount, c.sramBanks);
  EXPECT_FALSE(link.mbc1Mode);
  EXPECT_EQ(host.labelText(Label::GBExchanger), "Found");
  EXPECT_EQ(host.labelText(Label::FlashRamSize), c.flashLabel);
  EXPECT_TRUE(host.messages.empty());
  // The only wait: Pause(201) straight after the 4Mb identification entry.
  const std::size_t afterEntry = wire("OpenLink; ProbeExchanger; Id4MbEntry").size();
  // One comparison covers count and place: 201 pumps, all at the same trace length, so no port
  // access falls inside the wait.
  EXPECT_EQ(pumpedAt, std::vector<std::size_t>(201, afterEntry));
}

// The cases walk the branches of the detection. 0xDA at 0x0000 leads to a second read at 0x0001,
// where 0x46 settles the 4Mb chip. Any other answer moves on to the 16Mb entry, where 0xC2 leads
// to the read at 0x0002. The 16Mb branch ends in Reset16Mb whether or not a chip was recognised.
INSTANTIATE_TEST_SUITE_P(
    Link, Detection,
    ::testing::Values(
        DetectCase{"Chip4Mb",
                   {0xDA, 0x46},
                   "Id4MbEntry; SetCartAddress(0x0000); ReadCartData; SetCartAddress(0x0001); ReadCartData; Id4MbExit",
                   &kW29C040,
                   "4Mb",
                   524288,
                   4},
        DetectCase{"Chip16Mb",
                   {0xC2, 0xC2, 0xF1},
                   "Id4MbEntry; SetCartAddress(0x0000); ReadCartData; Id16Mb; "
                   "SetCartAddress(0x0000); ReadCartData; SetCartAddress(0x0002); ReadCartData; Reset16Mb",
                   &kMX29F1610A,
                   "16Mb",
                   2097152,
                   16},
        // No 4Mb exit sequence before the 16Mb identification.
        DetectCase{"DaWithout46",
                   {0xDA, 0x45, 0xC2, 0xF1},
                   "Id4MbEntry; SetCartAddress(0x0000); ReadCartData; SetCartAddress(0x0001); ReadCartData; Id16Mb; "
                   "SetCartAddress(0x0000); ReadCartData; SetCartAddress(0x0002); ReadCartData; Reset16Mb",
                   &kMX29F1610A,
                   "16Mb",
                   2097152,
                   16},
        DetectCase{"NoChip",
                   {0xFF, 0xFF},
                   "Id4MbEntry; SetCartAddress(0x0000); ReadCartData; Id16Mb; SetCartAddress(0x0000); ReadCartData; "
                   "Reset16Mb",
                   nullptr,
                   "(Not Found)",
                   0,
                   4},
        // The 16Mb device code is read at 0x0002, and it has to be 0xF1.
        DetectCase{"C2WithoutF1",
                   {0x00, 0xC2, 0x00},
                   "Id4MbEntry; SetCartAddress(0x0000); ReadCartData; Id16Mb; SetCartAddress(0x0000); ReadCartData; "
                   "SetCartAddress(0x0002); ReadCartData; Reset16Mb",
                   nullptr,
                   "(Not Found)",
                   0,
                   4}),
    [](const auto& info) { return std::string(info.param.name); });

// After a failed probe flashSize and sramBankCount still describe the earlier card, so code that
// needs to know whether a chip is present must test flashChip.
TEST_F(LinkTraffic, FailedProbeRewritesBothLabelsButKeepsSizes) {
  // Two bytes for the probe, then the two ID bytes of the 4Mb chip.
  port.script({0x12, 0x34, 0xDA, 0x46});
  ASSERT_TRUE(link.checkCard());
  port.script({0x12, 0x00});
  EXPECT_FALSE(link.checkCard());
  EXPECT_EQ(host.labelText(Label::GBExchanger), "(Not Found)");
  EXPECT_EQ(host.labelText(Label::FlashRamSize), "(Not Found)");
  EXPECT_EQ(link.flashChip, nullptr);
  EXPECT_EQ(link.flashSize, 524288);
  EXPECT_EQ(link.sramBankCount, 4);
}

TEST_F(LinkTraffic, NtPatchAsksForDirectIoOnceAndChangesNoTraffic) {
  host.askDirectIoFirst = false;
  link.checkCard();
  EXPECT_FALSE(link.directIoRequested);
  // Nothing is scripted, so this baseline is the traffic of a check whose probe fails.
  const auto plain = port.trace;

  host.askDirectIoFirst = true;
  // The second round shows that a check with the request already made sends the same traffic and
  // posts no message.
  for (int i = 0; i < 2; ++i) {
    port.clear();
    link.checkCard();
    EXPECT_TRUE(link.directIoRequested);
    EXPECT_EQ(port.trace, plain);
  }
  EXPECT_TRUE(host.messages.empty());
}

}  // namespace
}  // namespace quelmix::test
