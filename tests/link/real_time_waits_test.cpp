// The link's waits on a port that runs in real time: completion polls that end at the chip's
// time bound, the 4Mb chip's ID wait, pauses that a poll follows, and a window closed meanwhile.
// The clock is the test's own: every port access moves it on, and a sleep moves it by its length.
#include <gtest/gtest.h>

#include <functional>

#include "link/CartLink.h"
#include "link/sim/SimProgrammer.h"
#include "support/LinkWire.h"
#include "support/RecordingHost.h"
#include "support/RecordingPort.h"

namespace quelmix::test {
namespace {

using Messages = std::vector<std::string>;

class FakeClock : public LinkClock {
public:
  std::uint64_t nowMicros() override {
    ++asked;
    return now;
  }
  void sleep(std::uint64_t micros) override {
    now += micros;
    slept += micros;
  }
  std::uint64_t now = 1'000'000;
  std::uint64_t slept = 0;
  int asked = 0;
};

// A port whose accesses take time on the fake clock: a parallel port (RealTime) or, with
// onRealTime false, the simulator's kind of port.
class TimedPort : public RecordingPort {
public:
  TimedPort(FakeClock& clock, Port* behind) : RecordingPort(behind), clock_(clock) {}
  bool realTime() const override { return onRealTime; }
  void portOut(std::uint16_t port, std::uint8_t value) override {
    clock_.now += tick;
    if (stamping) stamps.push_back(clock_.now);
    RecordingPort::portOut(port, value);
  }
  std::uint8_t portIn(std::uint16_t port) override {
    clock_.now += tick;
    if (stamping) stamps.push_back(clock_.now);
    if (!firstRead) firstRead = clock_.now;
    lastRead = clock_.now;
    return RecordingPort::portIn(port);
  }

  bool onRealTime = true;
  std::uint64_t tick = 50;
  bool stamping = true;
  std::vector<std::uint64_t> stamps;  // the clock at each access
  std::uint64_t firstRead = 0, lastRead = 0;

private:
  FakeClock& clock_;
};

// A host whose window is closed from a given time on.
class ClosingHost : public RecordingHost {
public:
  explicit ClosingHost(FakeClock& clock) : clock_(clock) {}
  bool aborted() override { return clock_.now >= closeAt; }
  std::uint64_t closeAt = ~std::uint64_t{0};

private:
  FakeClock& clock_;
};

class RealTimeLink : public ::testing::Test {
protected:
  RealTimeLink() {
    link.setClock(&clock);
    link.controlPort = 0x37a;
    link.statusPort = 0x379;
    link.eppAddressPort = 0x37b;
    link.eppDataPort = 0x37c;
  }
  // Reads a 4Mb chip busy for ever: DQ6 toggles at every read.
  void togglingChip() {
    port.answer = [this](std::uint16_t) { return std::uint8_t((toggle ^= 0x40)); };
  }

  FakeClock clock;
  TimedPort port{clock, nullptr};
  ClosingHost host{clock};
  CartLink link{&port, &host};
  std::uint8_t toggle = 0;
};

// ---- Completion polls of a chip that never finishes

struct StuckCase {
  const char* name;
  const FlashChip* chip;
  std::function<bool(CartLink&)> run;
  std::uint64_t bound;
  Messages messages;
};

void PrintTo(const StuckCase& c, std::ostream* os) { *os << c.name; }

class StuckChip : public RealTimeLink, public ::testing::WithParamInterface<StuckCase> {};

// The read counts are left at their defaults (tens of minutes of reads): the time bound alone
// ends each poll, a read or so after it has passed.
TEST_P(StuckChip, PollEndsAtTheChipsTimeBoundOnARealPort) {
  const StuckCase& c = GetParam();
  link.flashChip = c.chip;
  port.recording = false;
  port.stamping = false;
  if (c.chip->poll == BusyPoll::ToggleBit)
    togglingChip();
  else
    port.answer = [](std::uint16_t) { return std::uint8_t{0x00}; };  // status bit 7 never set
  EXPECT_FALSE(c.run(link));
  EXPECT_EQ(host.texts(), c.messages);
  // A poll read is at most four accesses; the last comes after the bound.
  const std::uint64_t polled = port.lastRead - port.firstRead;
  EXPECT_NEAR(double(polled), double(c.bound), 2 * 4 * double(port.tick));
  EXPECT_LT(port.ins, std::uint64_t(CartLink::kStatusPollLimit));
}

INSTANTIATE_TEST_SUITE_P(
    Link, StuckChip,
    ::testing::Values(
        StuckCase{"Page4Mb", &kW29C040, [](CartLink& l) { return l.waitToggle4Mb(); }, kW29C040.unitPollBound, {}},
        StuckCase{"Erase4Mb",
                  &kW29C040,
                  [](CartLink& l) { return l.eraseChip4Mb(); },
                  kW29C040.erasePollBound,
                  {"erase error!!!"}},
        StuckCase{"HalfPage16Mb",
                  &kMX29F1610A,
                  [](CartLink& l) { return l.waitStatus16Mb(); },
                  kMX29F1610A.unitPollBound,
                  {"Flash status never became ready."}},
        StuckCase{"Erase16Mb",
                  &kMX29F1610A,
                  [](CartLink& l) { return l.eraseChip16Mb(); },
                  kMX29F1610A.erasePollBound,
                  {"Flash status never became ready.", "erase error!!!"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The bounds are a few times the datasheet figures, not the read counts' minutes.
TEST(FlashChipBounds, LieAFewTimesAboveTheDatasheetTimes) {
  for (const FlashChip* sheet : kFlashChips) {
    SCOPED_TRACE(sheet->model);
    EXPECT_GE(sheet->unitPollBound, 4 * sheet->unitMicros);
    EXPECT_LE(sheet->unitPollBound, 10 * sheet->unitMicros);
    EXPECT_GE(sheet->erasePollBound, 4 * sheet->eraseMicros);
    EXPECT_LE(sheet->erasePollBound, 10 * sheet->eraseMicros);
  }
  EXPECT_EQ(kMX29F1610A.eraseMicros, 20'800'000u);  // 16 sectors of 1.3 s
}

// The simulator's polls end at their read counts, as before: its clock is not the machine's.
TEST_F(RealTimeLink, OffARealPortThePollsEndAtTheirReadCountsAndNeverAskTheClock) {
  port.onRealTime = false;
  link.statusPollLimit = 10;
  link.togglePollLimit = 10;
  port.answer = [](std::uint16_t) { return std::uint8_t{0x00}; };
  EXPECT_FALSE(link.waitStatus16Mb());
  EXPECT_EQ(port.ins, 10u);
  port.clear();
  togglingChip();
  EXPECT_FALSE(link.waitToggle4Mb());
  EXPECT_EQ(port.ins, 11u);
  EXPECT_EQ(clock.asked, 0);
}

// Time the thread was set aside between two reads does not count against the chip: one that
// finishes after a minute away is taken, yet a stuck one still ends when every read is late.
TEST_F(RealTimeLink, TimeAwayFromThePollDoesNotEndIt) {
  struct Case {
    const char* name;
    std::uint8_t busy, ready;
    std::function<bool(CartLink&)> run;
    std::uint64_t bound;
  };
  for (const Case& c :
       {Case{"status", 0x00, 0x80, [](CartLink& l) { return l.waitStatus16Mb(); }, kMX29F1610A.unitPollBound},
        Case{"toggle", 0x40, 0x00, [](CartLink& l) { return l.waitToggle4Mb(); }, kW29C040.unitPollBound}}) {
    SCOPED_TRACE(c.name);
    int reads = 0;
    port.answer = [&](std::uint16_t) {
      if (++reads == 2) clock.now += 60'000'000;
      // The toggle reads alternate while busy; the ready chip reads the same twice.
      if (reads <= 5) return reads % 2 ? c.busy : std::uint8_t(c.busy ^ 0x40);
      return c.ready;
    };
    EXPECT_TRUE(c.run(link));
    EXPECT_TRUE(host.messages.empty());

    // Away at every read: each gap counts kPollGapMicros.
    reads = 0;
    port.answer = [&](std::uint16_t) {
      clock.now += 60'000;
      return std::uint8_t(++reads % 2 ? c.busy : c.busy ^ 0x40);
    };
    EXPECT_FALSE(c.run(link));
    EXPECT_LE(std::uint64_t(reads), c.bound / CartLink::kPollGapMicros + 3);
    host.messages.clear();
  }
}

// ---- The 4Mb chip's ID wait and the pauses a poll follows

TEST_F(RealTimeLink, TheIdWaitLastsTheChipsTenMillisecondsOnARealPortAndNothingElsewhere) {
  sim::SimProgrammer card(sim::SimConfig{0x378, sim::ChipModel::Flash4Mb, true});
  std::vector<PortAccess> traces[2];
  for (const bool realTime : {true, false}) {
    SCOPED_TRACE(realTime ? "real port" : "simulator");
    TimedPort timed(clock, &card);
    timed.onRealTime = realTime;
    link.setPort(&timed);
    host.pumps = 0;
    clock.slept = 0;
    EXPECT_TRUE(link.detectFlash());
    ASSERT_EQ(link.flashChip, &kW29C040);
    // The gap between the last write of the ID entry and the next access.
    const std::size_t entry = LinkWire(0x378, "Id4MbEntry").size();
    ASSERT_GT(timed.stamps.size(), entry);
    const std::uint64_t gap = timed.stamps[entry] - timed.stamps[entry - 1] - timed.tick;
    if (realTime) {
      EXPECT_GE(gap, kW29C040.idWaitMicros);
      EXPECT_LT(gap, kW29C040.idWaitMicros + CartLink::kPauseSliceMicros);
      EXPECT_GT(host.pumps, 201);  // the window stays alive through it
    } else {
      EXPECT_EQ(gap, 0u);
      EXPECT_EQ(host.pumps, 201);
      EXPECT_EQ(clock.slept, 0u);
    }
    traces[realTime ? 0 : 1] = timed.trace;
  }
  EXPECT_EQ(traces[0], traces[1]);
}

// A pause that a completion poll follows adds no time on a real port and keeps its pump turns:
// the poll decides when the chip is done. A check, an erase and a bank's programming and
// verify sleep only the one ID wait.
TEST_F(RealTimeLink, PausesThatAPollFollowsAddNoTimeOnARealPort) {
  for (const sim::ChipModel chip : {sim::ChipModel::Flash4Mb, sim::ChipModel::Flash16Mb}) {
    sim::SimConfig config{0x378, chip, true};
    config.timing.page4MbMicros = config.timing.erase4MbMicros = 0;
    config.timing.halfPage16MbMicros = config.timing.erase16MbMicros = 0;
    sim::SimProgrammer card(config);
    long pumps[2] = {};
    for (const bool realTime : {true, false}) {
      TimedPort timed(clock, &card);
      timed.onRealTime = realTime;
      timed.recording = false;
      link.setPort(&timed);
      host.pumps = 0;
      clock.slept = 0;
      ASSERT_TRUE(link.checkCard());
      ASSERT_TRUE(link.eraseFlash());
      for (int i = 0; i < CartLink::kRomBank; ++i) link.buffer[i] = std::uint8_t(i * 7);
      ASSERT_TRUE(link.programBank(1));
      EXPECT_EQ(clock.slept, realTime ? kW29C040.idWaitMicros : 0u);
      pumps[realTime ? 0 : 1] = host.pumps;
    }
    EXPECT_EQ(pumps[0], pumps[1] + 10);  // the ID wait's turns, one per slice
  }
  EXPECT_TRUE(host.messages.empty());
}

// ---- The window closing during a long wait

TEST_F(RealTimeLink, AWindowClosedDuringAWaitEndsItWithinMilliseconds) {
  struct Case {
    const char* name;
    std::function<void(CartLink&)> run;
    std::uint64_t closeAfter;
  };
  // Status reads of a few microseconds each, as through ppdev.
  port.tick = 2;
  for (const Case& c : {Case{"erase poll", [](CartLink& l) { l.eraseChip16Mb(); }, 5'000'000},
                        Case{"ID wait", [](CartLink& l) { l.pause(201, kW29C040.idWaitMicros); }, 3'000}}) {
    SCOPED_TRACE(c.name);
    port.clear();
    port.recording = false;
    port.stamping = false;
    port.answer = [](std::uint16_t) { return std::uint8_t{0x00}; };
    host.closeAt = clock.now + c.closeAfter;
    EXPECT_THROW(c.run(link), LinkAborted);
    EXPECT_GE(clock.now, host.closeAt);
    EXPECT_LT(clock.now, host.closeAt + 10'000);
  }
}

}  // namespace
}  // namespace quelmix::test
