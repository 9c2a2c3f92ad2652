// EPP cycles that time out are said as such when a cartridge command ends, before its closing
// line, for the window and the command line alike (both take their lines from RunCartCommand).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "core/cart/CartBench.h"
#include "core/cart/CartCommands.h"
#include "link/port/TracePort.h"
#include "core/common/QuelmixError.h"
#include "support/RecordingPort.h"

namespace quelmix::test {
namespace {

using ::testing::ElementsAreArray;

// The simulated programmer behind a port that sees EPP time-outs as a parallel port does: each
// cycle on the EPP address or data register that nothing handshakes (no programmer there, or the
// next timeOutCycles cycles) counts one, until the card is kept and the port let go.
class TimingOutPort : public RecordingPort {
public:
  explicit TimingOutPort(sim::SimProgrammer& sim) : RecordingPort(&sim), sim_(sim) {}

  void portOut(std::uint16_t port, std::uint8_t value) override {
    cycle(port);
    RecordingPort::portOut(port, value);
  }
  std::uint8_t portIn(std::uint16_t port) override {
    cycle(port);
    return RecordingPort::portIn(port);
  }
  std::uint64_t takeTimeOuts() override {
    if (letGo) ADD_FAILURE() << "time-outs asked of a port that was let go";
    return std::exchange(timeOuts_, 0);
  }

  int timeOutCycles = 0;
  bool letGo = false;

private:
  void cycle(std::uint16_t port) {
    if (letGo) ADD_FAILURE() << "a port that was let go is used";
    if (port != 0x37B && port != 0x37C) return;
    if (sim_.faults().noProgrammer || timeOutCycles > 0) ++timeOuts_;
    if (timeOutCycles > 0) --timeOutCycles;
  }
  sim::SimProgrammer& sim_;
  std::uint64_t timeOuts_ = 0;
};

struct Rig {
  CartBench bench;
  TimingOutPort port{bench.sim};
  std::ostringstream wire;
  TracePort trace{port, wire};
  bool traced = false;
  std::string keepError;
  std::vector<std::string> keepSaw;  // what the lines were when the card was kept

  Rig() {
    bench.ops.setPortSource([this]() -> Port* {
      port.letGo = false;
      return traced ? static_cast<Port*>(&trace) : &port;
    });
  }
  std::vector<std::string> lines(const CartCommand& command) {
    const CartRunEnd end = runCartCommand(command, bench.ops, [this](bool) {
      port.letGo = true;
      return keepError;
    });
    std::vector<std::string> lines;
    for (const CartLine& line : end.lines)
      lines.push_back((line.colour == kMessageError ? "error: " : "") + line.text.toStdString());
    return lines;
  }
};

std::string timedOut(const std::string& howOften) {
  return "error: The port timed out talking to the programmer (EPP time-out) " + howOften +
         ": check that the programmer is switched on, that the cable is plugged in at both ends, and that the port "
         "is set to EPP or ECP+EPP in the firmware setup.";
}

TEST(PortTimeOuts, AreSaidBeforeTheClosingLine) {
  struct Case {
    const char* name;
    bool absent = false;    // no programmer: every EPP cycle times out
    int timeOutCycles = 0;  // the first cycles of the command time out, then all is well
    bool traced = false;
    std::string keepError;
    std::vector<std::string> lines;
  };
  // With no programmer the card check makes 18 EPP cycles: the link opened twice, the probe and
  // its read-back, the link closed.
  const Case cases[] = {
      {"none", false, 0, false, "", {"GBExchanger Found."}},
      {"no programmer", true, 0, false, "", {timedOut("18 times"), "error: GBExchanger Not Found."}},
      {"one, then the card answers", false, 1, false, "", {timedOut("once"), "GBExchanger Found."}},
      {"through a trace", true, 0, true, "", {timedOut("18 times"), "error: GBExchanger Not Found."}},
      {"card not kept",
       true,
       0,
       false,
       "Could not save the virtual card",
       {"error: Could not save the virtual card", timedOut("18 times"), "error: GBExchanger Not Found."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig run;
    run.bench.sim.setFaults({.noProgrammer = c.absent});
    run.port.timeOutCycles = c.timeOutCycles;
    run.traced = c.traced;
    run.keepError = c.keepError;
    EXPECT_THAT(run.lines(CartCommands::checkCard()), ElementsAreArray(c.lines));
  }
}

TEST(PortTimeOuts, CountOnlyTheirOwnCommand) {
  Rig run;
  run.bench.sim.setFaults({.noProgrammer = true});
  EXPECT_EQ(run.lines(CartCommands::checkCard()).size(), 2u);
  run.bench.sim.setFaults({});
  EXPECT_THAT(run.lines(CartCommands::checkCard()), ElementsAreArray({"GBExchanger Found."}));
}

// A command that ends in the error box or with the port's own reason still says them; the reason
// stays above them and no general failure line follows.
TEST(PortTimeOuts, AreSaidWhenThePortOrTheFileEndsTheCommand) {
  {
    Rig run;
    run.port.timeOutCycles = 3;
    const CartCommand raises{{},
                             [](CartOps& ops) -> bool {
                               ops.checkCard();
                               throw QuelmixError("Cannot open file game.gb: No such file or directory");
                             },
                             "done",
                             "failed",
                             false};
    EXPECT_THAT(run.lines(raises), ElementsAreArray({timedOut("3 times")}));
  }
  {
    Rig run;
    run.bench.sim.setFaults({.noProgrammer = true});
    const CartCommand portFails{{},
                                [](CartOps& ops) {
                                  ops.checkCard();
                                  return ops.checkCard() && false;
                                },
                                "done",
                                "failed",
                                false};
    // The second card check finds the port refused: its reason was posted, then the time-outs.
    int checks = 0;
    run.bench.ops.setPortSource([&]() -> Port* {
      if (checks++ == 1) throw PortError("Cannot claim the parallel port /dev/parport0");
      run.port.letGo = false;
      return &run.port;
    });
    EXPECT_THAT(run.lines(portFails), ElementsAreArray({timedOut("18 times")}));
    EXPECT_EQ(run.bench.texts().back(), "Cannot claim the parallel port /dev/parport0");
  }
}

// Once a command's card was kept its port is gone: a next command whose port cannot be opened
// neither asks it for time-outs nor drives it.
TEST(PortTimeOuts, APortLetGoIsNotAskedAgain) {
  Rig run;
  EXPECT_THAT(run.lines(CartCommands::checkCard()), ElementsAreArray({"GBExchanger Found."}));
  run.bench.ops.setPortSource([]() -> Port* { throw PortError("Cannot open /dev/parport0 (No such device)"); });
  EXPECT_THAT(run.lines(CartCommands::checkCard()), ElementsAreArray<std::string>({}));
  EXPECT_EQ(run.bench.texts().back(), "Cannot open /dev/parport0 (No such device)");
}

}  // namespace
}  // namespace quelmix::test
