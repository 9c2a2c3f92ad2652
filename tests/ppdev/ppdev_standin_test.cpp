// The real program on a parallel port that is a stand-in for the kernel's ppdev driver and for
// the port instructions (standin/FakeParport.cpp, preloaded), with the simulated programmer
// behind it. Every cartridge command must leave the virtual card as it does on the built-in
// simulator, and the wire must carry the same register traffic as the program's own trace.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdio>

#include "ppdev/StandInBench.h"
#include "support/RomBuilder.h"
#include "support/TestFiles.h"

namespace quelmix::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The lines of a trace without the writes to the status register: the link writes 0x01 there
// to clear an EPP time-out, which ppdev cannot pass on (the kernel clears it itself).
std::string WithoutStatusWrites(const std::string& trace, const std::string& statusPort) {
  std::string kept;
  std::size_t start = 0;
  while (start < trace.size()) {
    const std::size_t end = trace.find('\n', start);
    const std::string line = trace.substr(start, end == std::string::npos ? std::string::npos : end - start + 1);
    if (line.rfind("out " + statusPort + " ", 0) != 0) kept += line;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return kept;
}

// A port number as traces write it.
std::string PortText(unsigned port) {
  char number[12];
  std::snprintf(number, sizeof number, "0x%03x", port);
  return number;
}

// A trace of the link at 0x378 as the link at base makes it: the same registers, other numbers.
std::string Rebased(const std::string& trace, unsigned base) {
  if (base == 0x378) return trace;
  std::string out;
  std::size_t start = 0;
  while (start < trace.size()) {
    const std::size_t space = trace.find(' ', start);
    const std::size_t value = trace.find(' ', space + 1);
    const std::size_t end = trace.find('\n', start);
    if (space == std::string::npos || value == std::string::npos || end == std::string::npos) break;
    const unsigned port = unsigned(std::stoul(trace.substr(space + 1, value - space - 1), nullptr, 16));
    out += trace.substr(start, space + 1 - start) + PortText(port - 0x378 + base) + trace.substr(value, end + 1 - value);
    start = end + 1;
  }
  return out;
}

// The program's messages, without the line that says which programmer answered.
std::string Messages(const std::string& out) {
  std::string kept;
  std::size_t start = 0;
  while (start < out.size()) {
    const std::size_t end = out.find('\n', start);
    const std::string line = out.substr(start, end == std::string::npos ? std::string::npos : end - start + 1);
    if (line.find("simulated programmer") == std::string::npos && line.find("On the real programmer") == std::string::npos)
      kept += line;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return kept;
}

QByteArray Pattern(int size, int seed) {
  QByteArray bytes(size, '\0');
  for (int i = 0; i < size; ++i) bytes[i] = char((i * 7 + seed + i / 251) & 0xFF);
  return bytes;
}

struct BackEnd {
  const char* name;
  QStringList port;      // the global options that choose it
  QStringList env;       // the stand-in's settings for it
  bool passesStatus;     // the status register write reaches the wire
  unsigned base;         // where the link addresses the port
};

void PrintTo(const BackEnd& backEnd, std::ostream* out) { *out << backEnd.name; }

class StandIn : public ::testing::TestWithParam<BackEnd> {
protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    for (Bench* b : {&sim, &fake}) {
      RomBuilder().Title("WIRE TEST").CartType(0x03).RomSizeCode(1).RamSizeCode(3).Write(b->Path(""), "rom.gb");
      WriteFile(b->Path("all.sav"), Pattern(128 * 1024, 1));
      WriteFile(b->Path("bank.sav"), Pattern(8 * 1024, 2));
    }
    QDir().mkpath(fake.Path("proc/parport3"));
    // The kernel's list of ports for the back ends that find their device by base address.
    WriteFile(fake.Path("proc/parport3/base-addr"), "56320\t0\n");
    WriteFile(fake.Path("proc/parport3/modes"), "PCSPP,TRISTATE,EPP\n");
  }

  QTemporaryDir tmp;
  Bench sim{tmp.filePath("sim")};
  Bench fake{tmp.filePath("fake")};
};

// Each command in turn on the same card: the card, the files made, the messages and the traffic.
TEST_P(StandIn, EveryCartridgeCommandActsAsOnTheSimulator) {
  const BackEnd& backEnd = GetParam();
  const std::vector<QStringList> commands = {
      {"check"},
      {"flash", "rom.gb"},
      {"backup", "backup.gb"},
      {"backup", "chip.gb", "--chip-size"},
      {"sram", "load", "all.sav"},
      {"sram", "save", "saved.sav"},
      {"sram", "load", "bank.sav", "--bank", "2"},
      {"sram", "save", "bank5.sav", "--bank", "5"},
      {"erase", "sram", "--bank", "2"},
      {"erase", "sram"},
      {"erase", "flash"},
      {"check"},
  };
  for (const QStringList& command : commands) {
    SCOPED_TRACE(command.join(' ').toStdString());
    const Outcome expected = sim.Quelmix({"--port", "sim"}, command);
    const Outcome got = fake.Quelmix(backEnd.port, command, backEnd.env);
    EXPECT_EQ(got.exitCode, expected.exitCode) << got.out << got.err;
    EXPECT_EQ(Messages(got.err), Messages(expected.err));
    EXPECT_EQ(got.out, expected.out);  // the reports, such as check's chip line
    EXPECT_EQ(expected.exitCode, 0) << expected.err;

    for (const char* file : {"card/flash.bin", "card/sram.bin", "card/card.txt"})
      EXPECT_TRUE(fake.Read(file) == sim.Read(file)) << file << " differs";
    for (const char* file : {"backup.gb", "chip.gb", "saved.sav", "bank5.sav"})
      EXPECT_TRUE(fake.Read(file) == sim.Read(file)) << file << " differs";

    const std::string trace = Rebased(sim.Read("trace.txt"), backEnd.base);
    ASSERT_FALSE(trace.empty());
    EXPECT_TRUE(fake.Read("trace.txt") == trace) << "the program's own trace differs";
    const std::string wire = fake.Read("wire.txt");
    EXPECT_THAT(wire, Not(HasSubstr("violation:")));
    EXPECT_TRUE(wire == (backEnd.passesStatus ? trace : WithoutStatusWrites(trace, PortText(backEnd.base + 1))))
        << "the stand-in saw other traffic than the trace shows";
  }
  EXPECT_TRUE(fake.Read("card/flash.bin") == std::string(2 * 1024 * 1024, '\xFF')) << "the flash is not erased";
  EXPECT_TRUE(fake.Read("card/sram.bin") == std::string(128 * 1024, '\0')) << "the SRAM is not clear";
}

INSTANTIATE_TEST_SUITE_P(
    BackEnds, StandIn,
    ::testing::Values(
        BackEnd{"PpdevDevice", {"--port", "/dev/parportFAKE"}, {}, false, 0x378},
        // 0xDC00 is a PCIe card's base: ppdev finds /dev/parport3 from the kernel's list.
        BackEnd{"PpdevByBase", {"--port", "0xdc00"}, {"QUELMIX_FAKEPP_DEVICE=/dev/parport3", "QUELMIX_FAKEPP_BASE=0xdc00"}, false, 0xdc00},
        // No ppdev device at that base: direct port I/O takes over.
        BackEnd{"RawIo", {"--port", "0x378"}, {}, true, 0x378}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quelmix::test

namespace quelmix::test {
namespace {

// What the program says when the port refuses it, or when nothing answers on it. Each row is one
// way a real machine goes wrong; the stand-in answers as the kernel would.
TEST(StandInFaults, EachRefusalAndTimeOutIsReportedWithItsRemedy) {
  struct Case {
    const char* fault;
    const char* port;
    std::vector<std::string> says;
  };
  const Case cases[] = {
      {"no-programmer", "/dev/parportFAKE", {"GBExchanger Not Found."}},
      {"no-epp", "/dev/parportFAKE", {"/dev/parportFAKE offers no EPP mode", "firmware"}},
      {"claim-busy", "/dev/parportFAKE", {"Cannot claim the parallel port /dev/parportFAKE (Device or resource busy)"}},
      {"claim-nxio", "/dev/parportFAKE", {"Cannot claim the parallel port /dev/parportFAKE (No such device or address)"}},
      {"open-eacces", "/dev/parportFAKE", {"Cannot open the parallel port /dev/parportFAKE", "join group lp"}},
      {"open-enoent", "/dev/parportFAKE", {"modprobe ppdev"}},
      {"ioperm-eperm", "0x378", {"the kernel knows no parallel port at 0x378", "CAP_SYS_RAWIO"}},
      {"no-programmer", "0x378", {"GBExchanger Not Found."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fault) + " on " + c.port);
    QTemporaryDir tmp;
    Bench bench(tmp.path());
    const Outcome run = bench.Quelmix({"--port", c.port}, {"check"}, {QString("QUELMIX_FAKEPP_FAULT=") + c.fault});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    for (const std::string& text : c.says) EXPECT_THAT(run.err, HasSubstr(text));
    EXPECT_THAT(run.err, Not(HasSubstr("GBExchanger Found.")));
    EXPECT_THAT(bench.Read("wire.txt"), Not(HasSubstr("violation:")));
  }
}

// Nothing answers: ppdev's EPP cycles time out (a write moves nothing, a read ends in EAGAIN
// on the non-blocking device) and the link reads what an open bus gives.
TEST(StandInFaults, TimedOutCyclesReadAsAnOpenBus) {
  QTemporaryDir tmp;
  Bench bench(tmp.path());
  const Outcome run = bench.Quelmix({"--port", "/dev/parportFAKE"}, {"check"}, {"QUELMIX_FAKEPP_FAULT=no-programmer"});
  EXPECT_EQ(run.exitCode, 1);
  const std::string trace = bench.Read("trace.txt");
  EXPECT_THAT(trace, HasSubstr("out 0x37b 0x01\nout 0x37a 0x01\nout 0x37c 0x12\n"));  // R1 <- 0x12
  EXPECT_THAT(trace, HasSubstr("out 0x37b 0x01\nout 0x37a 0x00\nin 0x37c 0xff\n"));   // R1 read back
  EXPECT_EQ(bench.Read("wire.txt"), WithoutStatusWrites(trace, "0x379"));
}

}  // namespace
}  // namespace quelmix::test

namespace quelmix::test {
namespace {

// With the chips' real busy times the polls through ppdev run as long as the part is busy;
// the card still ends as on the simulator.
TEST(StandInTiming, FlashAndEraseWithBusyChipsEndAsOnTheSimulator) {
  QTemporaryDir tmp;
  Bench sim(tmp.filePath("sim")), fake(tmp.filePath("fake"));
  for (Bench* b : {&sim, &fake}) RomBuilder().Title("BUSY").RomSizeCode(1).Write(b->Path(""), "rom.gb");
  for (const QStringList& command : {QStringList{"flash", "rom.gb"}, QStringList{"erase", "flash"}}) {
    SCOPED_TRACE(command.join(' ').toStdString());
    const Outcome expected = sim.Quelmix({"--port", "sim"}, command, {"QUELMIX_SIM_TIMING="});
    const Outcome got = fake.Quelmix({"--port", "/dev/parportFAKE"}, command, {"QUELMIX_SIM_TIMING="});
    EXPECT_EQ(expected.exitCode, 0) << expected.out;
    EXPECT_EQ(got.exitCode, 0) << got.out << got.err;
    EXPECT_EQ(Messages(got.err), Messages(expected.err));
    EXPECT_TRUE(fake.Read("card/flash.bin") == sim.Read("card/flash.bin"));
    EXPECT_THAT(fake.Read("wire.txt"), Not(HasSubstr("violation:")));
  }
}

}  // namespace
}  // namespace quelmix::test
