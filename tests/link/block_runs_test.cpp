// The link's unbroken runs of data cycles go to the port as one block call each, with the same
// traffic as before; a trace logs a block exactly as the single calls would.
#include <gtest/gtest.h>

#include <sstream>

#include "link/CartLink.h"
#include "link/port/TracePort.h"
#include "link/sim/SimProgrammer.h"
#include "support/RecordingHost.h"
#include "support/RecordingPort.h"

namespace quelmix::test {
namespace {

// Notes every block call, then moves the run byte by byte through the recording port, or, with
// wholeRuns, reads all of an input run at once (as ppdev's one read() does) and reports only the
// bytes up to the first difference.
class BlockPort : public RecordingPort {
public:
  struct Call {
    bool out;
    std::size_t count;
    bool compared;
    std::size_t moved;
    bool operator==(const Call&) const = default;
  };
  using RecordingPort::RecordingPort;

  void portOutBlock(std::uint16_t port, const std::uint8_t* values, std::size_t count) override {
    calls.push_back({true, count, false, count});
    Port::portOutBlock(port, values, count);
  }
  std::size_t portInBlock(std::uint16_t port, std::uint8_t* values, std::size_t count,
                          const std::uint8_t* expected) override {
    std::size_t moved = 0;
    if (wholeRuns) {
      for (std::size_t i = 0; i < count; ++i) values[i] = portIn(port);
      moved = count;
      if (expected)
        for (std::size_t i = 0; i < count; ++i)
          if (values[i] != expected[i]) {
            moved = i + 1;
            break;
          }
    } else {
      moved = Port::portInBlock(port, values, count, expected);
    }
    calls.push_back({false, count, expected != nullptr, moved});
    return moved;
  }
  bool realTime() const override { return true; }
  std::uint64_t takeTimeOuts() override { return 3; }
  std::string describe() const override { return "the port behind"; }
  void flush() override { ++flushes; }

  std::vector<Call> calls;
  bool wholeRuns = false;
  int flushes = 0;
};

void PrintTo(const BlockPort::Call& c, std::ostream* os) {
  *os << (c.out ? "out " : "in ") << c.count << (c.compared ? " compared" : "") << " moved " << c.moved;
}

using Calls = std::vector<BlockPort::Call>;

// n runs of count bytes that moved whole.
Calls runs(int n, bool out, std::size_t count, bool compared = false) {
  return Calls(std::size_t(n), BlockPort::Call{out, count, compared, count});
}
Calls join(std::initializer_list<Calls> pieces) {
  Calls all;
  for (const Calls& piece : pieces) all.insert(all.end(), piece.begin(), piece.end());
  return all;
}

// ---- TracePort

struct RunCase {
  const char* name;
  bool out;
  std::vector<std::uint8_t> bytes;     // written, or what the port answers
  std::vector<std::uint8_t> expected;  // empty: a read without compare
  bool wholeRuns;
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class TracedRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(TracedRun, LogsTheLinesOfTheSingleCalls) {
  const RunCase& c = GetParam();
  const std::uint16_t data = 0x37c;
  // The single calls, as the link made them before block calls: a compare stops after the
  // first byte that differs.
  std::ostringstream singleLog;
  RecordingPort singleInner;
  singleInner.script(c.bytes);
  TracePort singles(singleInner, singleLog);
  std::vector<std::uint8_t> singleValues;
  for (std::size_t i = 0; i < c.bytes.size(); ++i) {
    if (c.out) {
      singles.portOut(data, c.bytes[i]);
      continue;
    }
    singleValues.push_back(singles.portIn(data));
    if (!c.expected.empty() && singleValues.back() != c.expected[i]) break;
  }

  std::ostringstream blockLog;
  BlockPort blockInner;
  blockInner.wholeRuns = c.wholeRuns;
  blockInner.script(c.bytes);
  TracePort traced(blockInner, blockLog);
  std::vector<std::uint8_t> values(c.bytes.size());
  std::size_t moved = c.bytes.size();
  if (c.out)
    traced.portOutBlock(data, c.bytes.data(), c.bytes.size());
  else
    moved = traced.portInBlock(data, values.data(), values.size(), c.expected.empty() ? nullptr : c.expected.data());

  EXPECT_EQ(blockLog.str(), singleLog.str());
  ASSERT_EQ(blockInner.calls.size(), 1u);  // one call reached the port behind
  if (!c.out) {
    EXPECT_EQ(moved, singleValues.size());
    values.resize(moved);
    EXPECT_EQ(values, singleValues);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Trace, TracedRun,
    ::testing::Values(
        RunCase{"Write", true, {0x00, 0x12, 0xFF, 0x80}, {}, false},
        RunCase{"Read", false, {0x10, 0x20, 0x30}, {}, false},
        RunCase{"CompareThatAgrees", false, {0x10, 0x20, 0x30}, {0x10, 0x20, 0x30}, false},
        RunCase{"CompareEndsAtTheFirstDifference", false, {0x10, 0x21, 0x30, 0x40}, {0x10, 0x20, 0x30, 0x40}, false},
        RunCase{"DifferenceAtTheLastByte", false, {0x10, 0x20, 0x31}, {0x10, 0x20, 0x30}, false},
        // ppdev reads the run in one read(): the trace keeps what the compare looked at
        RunCase{"WholeRunReadEndsAtTheDifference", false, {0x10, 0x21, 0x30, 0x40}, {0x10, 0x20, 0x30, 0x40}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TracePortForwarding, TheInnerPortAnswersForTheTrace) {
  BlockPort inner;
  std::ostringstream log;
  TracePort traced(inner, log);
  EXPECT_TRUE(traced.realTime());
  EXPECT_EQ(traced.takeTimeOuts(), 3u);
  EXPECT_EQ(traced.describe(), "the port behind");
  traced.flush();
  EXPECT_EQ(inner.flushes, 1);
  EXPECT_TRUE(log.str().empty());
}

// ---- The link's runs

class LinkRuns : public ::testing::Test {
protected:
  explicit LinkRuns(sim::ChipModel chip = sim::ChipModel::Flash16Mb) : card(sim::SimConfig{0x378, chip, true}) {
    EXPECT_TRUE(link.checkCard());
    port.clear();
    port.calls.clear();
    for (int i = 0; i < CartLink::kBufferSize; ++i) link.buffer[i] = std::uint8_t(i * 13 + 5);
  }
  // The same work through a port that knows no block calls: the traffic must be the same.
  std::vector<PortAccess> singlesTrace(const std::function<void(CartLink&)>& work) {
    sim::SimProgrammer again(card.config());
    again.flash() = before;
    RecordingPort plain(&again);
    RecordingHost quiet;
    CartLink other(&plain, &quiet);
    EXPECT_TRUE(other.checkCard());
    other.buffer = link.buffer;
    plain.clear();
    work(other);
    return plain.trace;
  }

  sim::SimProgrammer card;
  std::vector<std::uint8_t> before = card.flash();
  BlockPort port{&card};
  RecordingHost host;
  CartLink link{&port, &host};
};

class LinkRuns4Mb : public LinkRuns {
protected:
  LinkRuns4Mb() : LinkRuns(sim::ChipModel::Flash4Mb) {}
};

TEST_F(LinkRuns, EachRunOfTheSixteenMegabitCardIsOneBlockCallWithTheSameTraffic) {
  struct Case {
    const char* name;
    std::function<void(CartLink&)> work;
    Calls calls;
  };
  // A programmed half page is written, then read back whole; the bank's verify compares pages.
  Calls program;
  for (int i = 0; i < 128; ++i) program = join({program, runs(1, true, 128), runs(1, false, 128)});
  program = join({program, runs(64, false, 256, true)});
  for (const Case& c : {Case{"ReadBank", [](CartLink& l) { l.readBank(3); }, runs(64, false, 256)},
                        Case{"ProgramBank", [](CartLink& l) { EXPECT_TRUE(l.programBank(2)); }, program},
                        Case{"SramPages",
                             [](CartLink& l) {
                               l.enableSram();
                               l.writeSramPage(4, 512);
                               l.readSramPage(4, 0);
                               l.clearSramPage(4);
                             },
                             join({runs(1, true, 256), runs(1, false, 256), runs(1, true, 256)})}}) {
    SCOPED_TRACE(c.name);
    before = card.flash();
    port.clear();
    port.calls.clear();
    c.work(link);
    EXPECT_EQ(port.calls, c.calls);
    EXPECT_TRUE(port.trace == singlesTrace(c.work));
  }
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(LinkRuns4Mb, APageIsWrittenReadBackAndVerifiedInOneCallEach) {
  before = card.flash();
  ASSERT_TRUE(link.programBank(1));
  Calls calls;
  for (int i = 0; i < 64; ++i) calls = join({calls, runs(1, true, 256), runs(1, false, 256)});
  EXPECT_EQ(port.calls, join({calls, runs(64, false, 256, true)}));
  EXPECT_TRUE(port.trace == singlesTrace([](CartLink& l) { l.programBank(1); }));
}

// A back end that reads a page in one go still has the verify name the first byte that differs
// and stop there.
TEST_F(LinkRuns, VerifyThroughWholeRunReadsStopsAtTheFirstDifference) {
  for (const bool whole : {false, true}) {
    SCOPED_TRACE(whole ? "whole runs" : "byte by byte");
    port.wholeRuns = whole;
    port.calls.clear();
    host.messages.clear();
    link.readBank(5);
    link.buffer[7 * 256 + 17] ^= 0x04;
    link.buffer[9 * 256] ^= 0x04;  // a later one is never reached
    port.calls.clear();
    EXPECT_FALSE(link.verifyBank(5));
    EXPECT_EQ(host.texts(), std::vector<std::string>{"Verify Error at " + std::to_string(5 * 16384 + 7 * 256 + 17)});
    ASSERT_EQ(port.calls.size(), 8u);
    EXPECT_EQ(port.calls.back(), (BlockPort::Call{false, 256, true, 18}));
  }
}

}  // namespace
}  // namespace quelmix::test
