// diagnose's judgement of the data lines between the PC and the programmer, on the simulated
// programmer behind a cable with faults: every EPP cycle (address and data, either way) goes
// over the same eight lines, so a fault there changes what reaches the programmer too.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "link/CartLink.h"
#include "link/sim/SimProgrammer.h"
#include "core/cli/DiagnoseProbe.h"
#include "support/RecordingHost.h"

namespace quelmix::cli {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct Cable {
  std::uint8_t high = 0;       // lines that always carry 1
  std::uint8_t low = 0;        // lines that always carry 0
  int joinA = -1, joinB = -1;  // two lines that touch: both carry the AND of the two
  bool late = false;           // a read gives what the line held at the read before
};

class FaultyCable : public Port {
public:
  FaultyCable(Port& programmer, Cable cable) : programmer_(programmer), cable_(cable) {}
  void portOut(std::uint16_t port, std::uint8_t value) override {
    programmer_.portOut(port, epp(port) ? lines(value) : value);
  }
  std::uint8_t portIn(std::uint16_t port) override {
    const std::uint8_t value = programmer_.portIn(port);
    if (!epp(port)) return value;
    if (!cable_.late) return lines(value);
    return std::exchange(previous_, lines(value));
  }

private:
  static bool epp(std::uint16_t port) { return port == 0x37B || port == 0x37C; }
  std::uint8_t lines(std::uint8_t value) const {
    value = std::uint8_t((value | cable_.high) & ~cable_.low);
    if (cable_.joinA >= 0) {
      const bool both = (value >> cable_.joinA & 1) && (value >> cable_.joinB & 1);
      const auto mask = std::uint8_t(1u << cable_.joinA | 1u << cable_.joinB);
      value = std::uint8_t(both ? value | mask : value & ~mask);
    }
    return value;
  }
  Port& programmer_;
  Cable cable_;
  std::uint8_t previous_ = 0xFF;
};

struct Case {
  const char* name;
  Cable cable;
  bool absent;
  std::vector<std::string> says;
  bool timingAdvice;
};

TEST(DiagnoseLines, EachLineIsJudgedOnItsOwn) {
  const Case cases[] = {
      {"sound", {}, false, {"Programmer: found", "D0-D7 carry 1 and 0 both ways"}, false},
      // The lines 0x12 / 0x34 leave alike in both bytes or never carry a 0 on: the card check
      // alone took these for a timing fault or did not see them.
      {"D1 at 1", {.high = 0x02}, false, {"but D1 always reads 1. While a line is stuck"}, false},
      {"D2 at 1", {.high = 0x04}, false, {"D2 always reads 1"}, false},
      {"D5 at 1", {.high = 0x20}, false, {"D5 always reads 1"}, false},
      {"D0 at 0", {.low = 0x01}, false, {"D0 always reads 0"}, false},
      {"D7 at 0", {.low = 0x80}, false, {"D7 always reads 0"}, false},
      {"two stuck", {.high = 0x01, .low = 0x40}, false, {"D0 always reads 1, D6 always reads 0"}, false},
      {"joined", {.joinA = 3, .joinB = 4}, false, {"D3 and D4 are joined"}, false},
      {"nothing there", {}, true, {"Programmer: not found", "nothing answers", "is powered"}, false},
      {"late reads", {.late = true}, false, {"no line is stuck, the reads come at the wrong moment"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimProgrammer programmer;
    programmer.setFaults({.noProgrammer = c.absent});
    FaultyCable cable(programmer, c.cable);
    test::RecordingHost host;
    CartLink link(&cable, &host);
    const bool found = link.checkCard();
    const std::vector<std::uint8_t> card = programmer.flash();
    const std::vector<std::uint8_t> sram = programmer.sram();
    const ProbeFinding finding = judgeProbe(judgeDataLines(probeDataLines(link)), found);
    for (const std::string& text : c.says) EXPECT_THAT(finding.text + " " + finding.advice, HasSubstr(text));
    EXPECT_EQ(finding.advice.empty(), std::string(c.name) == "sound") << finding.advice;
    if (c.timingAdvice)
      EXPECT_THAT(finding.advice, HasSubstr("EPP 1.9"));
    else
      EXPECT_THAT(finding.advice, Not(HasSubstr("EPP 1.9")));
    EXPECT_TRUE(programmer.flash() == card && programmer.sram() == sram) << "the probe reached the card";
  }
}

// A line that differs only at times (a loose plug) is named, and is no stuck line.
TEST(DiagnoseLines, ALineThatFollowsOnlyAtTimesIsNamed) {
  std::vector<LineSample> samples;
  for (int line = 0; line < 8; ++line) {
    const auto one = std::uint8_t(1u << line);
    samples.push_back({one, one});
    samples.push_back({std::uint8_t(~one), std::uint8_t(~one)});
  }
  samples[5].read ^= 0x10;
  const LineVerdict v = judgeDataLines(samples);
  EXPECT_EQ(v.lines[4], LineState::Wrong);
  EXPECT_FALSE(v.anyStuck());
  EXPECT_EQ(describeLines(v), "D4 read back 1 and 0, but not always as written");
}

}  // namespace
}  // namespace quelmix::cli
