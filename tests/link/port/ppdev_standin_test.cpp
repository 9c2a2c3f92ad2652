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
#include <map>
#include <sstream>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "link/port/StandInBench.h"
#include "support/RomBuilder.h"
#include "support/TestFiles.h"

namespace quelmix::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The lines of a trace without the writes to the status register: the link writes 0x01 there
// to clear an EPP time-out, which ppdev cannot pass on (the kernel clears it itself).
std::string withoutStatusWrites(const std::string& trace, const std::string& statusPort) {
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
std::string portText(unsigned port) {
  char number[12];
  std::snprintf(number, sizeof number, "0x%03x", port);
  return number;
}

// A trace of the link at 0x378 as the link at base makes it: the same registers, other numbers.
std::string rebased(const std::string& trace, unsigned base) {
  if (base == 0x378) return trace;
  std::string out;
  std::size_t start = 0;
  while (start < trace.size()) {
    const std::size_t space = trace.find(' ', start);
    const std::size_t value = trace.find(' ', space + 1);
    const std::size_t end = trace.find('\n', start);
    if (space == std::string::npos || value == std::string::npos || end == std::string::npos) break;
    const unsigned port = unsigned(std::stoul(trace.substr(space + 1, value - space - 1), nullptr, 16));
    out +=
        trace.substr(start, space + 1 - start) + portText(port - 0x378 + base) + trace.substr(value, end + 1 - value);
    start = end + 1;
  }
  return out;
}

// The program's messages, without the line that says which programmer answered.
std::string messages(const std::string& out) {
  std::string kept;
  std::size_t start = 0;
  while (start < out.size()) {
    const std::size_t end = out.find('\n', start);
    const std::string line = out.substr(start, end == std::string::npos ? std::string::npos : end - start + 1);
    if (line.find("simulated programmer") == std::string::npos &&
        line.find("On the real programmer") == std::string::npos &&
        line.find("The SRAM as it was is kept in ") == std::string::npos)
      kept += line;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return kept;
}

QByteArray pattern(int size, int seed) {
  QByteArray bytes(size, '\0');
  for (int i = 0; i < size; ++i) bytes[i] = char((i * 7 + seed + i / 251) & 0xFF);
  return bytes;
}

struct BackEnd {
  const char* name;
  QStringList port;                     // the global options that choose it
  QStringList env;                      // the stand-in's settings for it
  bool passesStatus;                    // the status register write reaches the wire
  unsigned base;                        // where the link addresses the port
  const char* baseAddr = "56320\t0\n";  // the kernel's base-addr of parport3 (base, base_hi)
};

void PrintTo(const BackEnd& backEnd, std::ostream* out) { *out << backEnd.name; }

class StandIn : public ::testing::TestWithParam<BackEnd> {
protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    for (Bench* b : {&sim, &fake}) {
      RomBuilder().title("WIRE TEST").cartType(0x03).romSizeCode(1).ramSizeCode(3).write(b->path(""), "rom.gb");
      writeFile(b->path("all.sav"), pattern(128 * 1024, 1));
      writeFile(b->path("bank.sav"), pattern(8 * 1024, 2));
    }
    QDir().mkpath(fake.path("proc/parport3"));
    // The kernel's list of ports for the back ends that find their device by base address.
    writeFile(fake.path("proc/parport3/base-addr"), GetParam().baseAddr);
    writeFile(fake.path("proc/parport3/modes"), "PCSPP,TRISTATE,EPP\n");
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
    const Outcome expected = sim.quelmix({"--port", "sim"}, command);
    const Outcome got = fake.quelmix(backEnd.port, command, backEnd.env);
    EXPECT_EQ(got.exitCode, expected.exitCode) << got.out << got.err;
    EXPECT_EQ(messages(got.err), messages(expected.err));
    EXPECT_EQ(got.out, expected.out);  // the reports, such as check's chip line
    EXPECT_EQ(expected.exitCode, 0) << expected.err;

    for (const char* file : {"card/flash.bin", "card/sram.bin", "card/card.txt"})
      EXPECT_TRUE(fake.read(file) == sim.read(file)) << file << " differs";
    for (const char* file : {"backup.gb", "chip.gb", "saved.sav", "bank5.sav"})
      EXPECT_TRUE(fake.read(file) == sim.read(file)) << file << " differs";

    const std::string trace = rebased(sim.read("trace.txt"), backEnd.base);
    ASSERT_FALSE(trace.empty());
    EXPECT_TRUE(fake.read("trace.txt") == trace) << "the program's own trace differs";
    const std::string wire = fake.read("wire.txt");
    EXPECT_THAT(wire, Not(HasSubstr("violation:")));
    EXPECT_TRUE(wire == (backEnd.passesStatus ? trace : withoutStatusWrites(trace, portText(backEnd.base + 1))))
        << "the stand-in saw other traffic than the trace shows";
  }
  EXPECT_TRUE(fake.read("card/flash.bin") == std::string(2 * 1024 * 1024, '\xFF')) << "the flash is not erased";
  EXPECT_TRUE(fake.read("card/sram.bin") == std::string(128 * 1024, '\0')) << "the SRAM is not clear";
}

INSTANTIATE_TEST_SUITE_P(
    BackEnds, StandIn,
    ::testing::Values(
        BackEnd{"PpdevDevice", {"--port", "/dev/parportFAKE"}, {}, false, 0x378},
        // 0xDC00 is a PCIe card's base: ppdev finds /dev/parport3 from the kernel's list.
        BackEnd{"PpdevByBase",
                {"--port", "0xdc00"},
                {"QUELMIX_FAKEPP_DEVICE=/dev/parport3", "QUELMIX_FAKEPP_BASE=0xdc00"},
                false,
                0xdc00},
        // No ppdev device at that base: direct port I/O takes over.
        BackEnd{"RawIo", {"--port", "0x378"}, {}, true, 0x378},
        // Ports with an ECR, left by parport_pc in PS2 mode: ppdev's parport_pc_ecpepp_* switch
        // it to EPP around each call; direct I/O sets EPP for the operation and puts it back.
        BackEnd{"PpdevEcpEpp", {"--port", "/dev/parportFAKE"}, {"QUELMIX_FAKEPP_PORT=ecp-epp"}, false, 0x378},
        BackEnd{
            "PpdevPciEcpEpp",
            {"--port", "0xdc00"},
            {"QUELMIX_FAKEPP_DEVICE=/dev/parport3", "QUELMIX_FAKEPP_BASE=0xdc00", "QUELMIX_FAKEPP_PORT=pci-ecp-epp"},
            false,
            0xdc00,
            "56320\t55296\n"},
        BackEnd{"RawIoEcpEpp", {"--port", "0x378"}, {"QUELMIX_FAKEPP_PORT=ecp-epp"}, true, 0x378},
        // A PCIe card the kernel knows, its ppdev device not there: the ECR is base_hi + 2.
        BackEnd{
            "RawIoPciEcpEpp",
            {"--port", "0xdc00"},
            {"QUELMIX_FAKEPP_DEVICE=/dev/parportNONE", "QUELMIX_FAKEPP_BASE=0xdc00", "QUELMIX_FAKEPP_PORT=pci-ecp-epp"},
            true,
            0xdc00,
            "56320\t55296\n"},
        // A chip that clears its time-out latch only by a read: nothing else changes.
        BackEnd{"RawIoReadClearsTimeOut", {"--port", "0x378"}, {"QUELMIX_FAKEPP_CHIPSET=read"}, true, 0x378}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quelmix::test

namespace quelmix::test {
namespace {

// What the program says when the port refuses it, or when nothing answers on it. Each row is one
// way a real machine goes wrong; the stand-in answers as the kernel would.
TEST(StandInFaults, EachRefusalAndTimeOutIsReportedWithItsRemedy) {
  struct Case {
    const char* name;
    const char* port;
    QStringList env;
    std::vector<std::string> says;
    std::vector<std::string> never = {};
    const char* ioports = nullptr;   // the kernel's /proc/ioports
    const char* lockdown = nullptr;  // /sys/kernel/security/lockdown
  };
  const char* const machineIoPorts =
      "0000-0cf7 : PCI Bus 0000:00\n  0000-001f : dma1\n  0060-0060 : keyboard\n  01f0-01f7 : 0000:00:1f.1\n"
      "    01f0-01f7 : ata_piix\n  0378-037a : parport0\n  03f8-03ff : serial\n0cf8-0cff : PCI conf1\n"
      "0d00-ffff : PCI Bus 0000:00\n";
  const Case cases[] = {
      {"no programmer, ppdev", "/dev/parportFAKE", {"QUELMIX_FAKEPP_FAULT=no-programmer"}, {"GBExchanger Not Found."}},
      {"no EPP, ppdev",
       "/dev/parportFAKE",
       {"QUELMIX_FAKEPP_FAULT=no-epp"},
       {"/dev/parportFAKE offers no EPP mode", "firmware"}},
      // parport_register_dev_model refuses: ppdev's register_device says ENXIO.
      {"registered exclusively",
       "/dev/parportFAKE",
       {"QUELMIX_FAKEPP_FAULT=claim-nxio"},
       {"Cannot claim the parallel port /dev/parportFAKE (No such device or address)", "holds it exclusively",
        "sudo rmmod lp"},
       {"modprobe parport_pc"}},
      {"no permission",
       "/dev/parportFAKE",
       {"QUELMIX_FAKEPP_FAULT=open-eacces"},
       {"Cannot open the parallel port /dev/parportFAKE", "join group lp"}},
      {"no ppdev", "/dev/parportFAKE", {"QUELMIX_FAKEPP_FAULT=open-enoent"}, {"modprobe ppdev"}},
      {"no CAP_SYS_RAWIO",
       "0x378",
       {"QUELMIX_FAKEPP_FAULT=ioperm-eperm"},
       {"the kernel knows no parallel port at 0x378", "CAP_SYS_RAWIO"}},
      {"no programmer, direct I/O", "0x378", {"QUELMIX_FAKEPP_FAULT=no-programmer"}, {"GBExchanger Not Found."}},
      // ksys_ioperm: security_locked_down(LOCKDOWN_IOPORT) refuses even root.
      {"locked down",
       "0x378",
       {"QUELMIX_FAKEPP_FAULT=lockdown"},
       {"the kernel is locked down (integrity", "ppdev", "join group lp"},
       {"run as root"},
       nullptr,
       "none [integrity] confidentiality\n"},
      {"not locked down",
       "0x378",
       {"QUELMIX_FAKEPP_FAULT=ioperm-eperm"},
       {"CAP_SYS_RAWIO"},
       {"locked down"},
       nullptr,
       "[none] integrity confidentiality\n"},
      // A mistyped base never reaches ioperm: the PCI configuration ports, a disk controller.
      {"PCI configuration ports",
       "0xcf8",
       {},
       {"0xcf8 is not a parallel port's", "PCI conf1 (0cf8-0cff)", "0x378"},
       {},
       machineIoPorts},
      {"disk controller", "0x1f0", {}, {"ata_piix (01f0-01f7)"}, {}, machineIoPorts},
      // Read with CAP_SYS_RAWIO alone the list shows every range as 0000-0000: no address but the
      // kernel's own ports and the LPT ones is tried.
      {"PCI configuration ports, addresses hidden",
       "0xcf8",
       {},
       {"Direct port I/O at 0xcf8 is not tried", "does not show this user", "0x378"},
       {},
       "0000-0000 : PCI Bus 0000:00\n  0000-0000 : dma1\n  0000-0000 : parport0\n0000-0000 : PCI conf1\n"},
      // The ECR takes mode 100, but no EPP cycle comes: the time-out bit stays high there.
      {"ECR without EPP, direct I/O",
       "0x378",
       {"QUELMIX_FAKEPP_PORT=ecp-no-epp"},
       {"0x378 does not take EPP mode", "firmware"}},
      {"ECR without EPP, ppdev", "/dev/parportFAKE", {"QUELMIX_FAKEPP_PORT=ecp-no-epp"}, {"offers no EPP mode"}},
      {"no EPP hardware, direct I/O", "0x378", {"QUELMIX_FAKEPP_PORT=spp"}, {"0x378 does not take EPP mode"}},
      {"no EPP hardware, ppdev", "/dev/parportFAKE", {"QUELMIX_FAKEPP_PORT=spp"}, {"offers no EPP mode"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir tmp;
    Bench bench(tmp.path());
    if (c.ioports) writeFile(bench.path("ioports"), c.ioports);
    if (c.lockdown) writeFile(bench.path("lockdown"), c.lockdown);
    const Outcome run = bench.quelmix({"--port", c.port}, {"check"}, c.env);
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    for (const std::string& text : c.says) EXPECT_THAT(run.err, HasSubstr(text));
    for (const std::string& text : c.never) EXPECT_THAT(run.err, Not(HasSubstr(text)));
    EXPECT_THAT(run.err, Not(HasSubstr("GBExchanger Found.")));
    EXPECT_THAT(bench.read("wire.txt"), Not(HasSubstr("violation:")));
  }
}

// Nothing answers: ppdev's EPP cycles time out (a write moves nothing, a read ends in EAGAIN
// on the non-blocking device) and the link reads what an open bus gives.
TEST(StandInFaults, TimedOutCyclesReadAsAnOpenBus) {
  QTemporaryDir tmp;
  Bench bench(tmp.path());
  const Outcome run = bench.quelmix({"--port", "/dev/parportFAKE"}, {"check"}, {"QUELMIX_FAKEPP_FAULT=no-programmer"});
  EXPECT_EQ(run.exitCode, 1);
  const std::string trace = bench.read("trace.txt");
  EXPECT_THAT(trace, HasSubstr("out 0x37b 0x01\nout 0x37a 0x01\nout 0x37c 0x12\n"));  // R1 <- 0x12
  EXPECT_THAT(trace, HasSubstr("out 0x37b 0x01\nout 0x37a 0x00\nin 0x37c 0xff\n"));   // R1 read back
  EXPECT_EQ(bench.read("wire.txt"), withoutStatusWrites(trace, "0x379"));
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
  for (Bench* b : {&sim, &fake}) RomBuilder().title("BUSY").romSizeCode(1).write(b->path(""), "rom.gb");
  for (const QStringList& command : {QStringList{"flash", "rom.gb"}, QStringList{"erase", "flash"}}) {
    SCOPED_TRACE(command.join(' ').toStdString());
    const Outcome expected = sim.quelmix({"--port", "sim"}, command, {"QUELMIX_SIM_TIMING="});
    const Outcome got = fake.quelmix({"--port", "/dev/parportFAKE"}, command, {"QUELMIX_SIM_TIMING="});
    EXPECT_EQ(expected.exitCode, 0) << expected.out;
    EXPECT_EQ(got.exitCode, 0) << got.out << got.err;
    EXPECT_EQ(messages(got.err), messages(expected.err));
    EXPECT_TRUE(fake.read("card/flash.bin") == sim.read("card/flash.bin"));
    EXPECT_THAT(fake.read("wire.txt"), Not(HasSubstr("violation:")));
  }
}

}  // namespace
}  // namespace quelmix::test

namespace quelmix::test {
namespace {

// Another program holds the port while this test holds an exclusive flock on the holder file:
// PPCLAIM then sleeps as parport_claim_or_block does, and only a signal ends that.
class HeldPort : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    writeFile(bench.path("holder"), "");
    holder = ::open(bench.path("holder").toLocal8Bit().constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  }
  void TearDown() override {
    if (holder >= 0) ::close(holder);
  }
  QStringList env() const { return {"QUELMIX_FAKEPP_HOLDER=" + bench.path("holder")}; }

  QTemporaryDir tmp;
  Bench bench{tmp.path()};
  int holder = -1;
};

TEST_F(HeldPort, TheClaimGivesUpWithAClearMessage) {
  const Outcome run = bench.quelmix({"--port", "/dev/parportFAKE"}, {"check"}, env());
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_THAT(run.err, HasSubstr("/dev/parportFAKE is in use by another program"));
  EXPECT_THAT(run.err, HasSubstr("sudo rmmod lp"));
  EXPECT_THAT(run.err, HasSubstr("PPCLAIM waits"));  // it did wait there, and was let out
  EXPECT_THAT(bench.read("wire.txt"), Not(HasSubstr("violation:")));
}

// The other program lets the port go while the claim waits: the operation runs.
TEST_F(HeldPort, APortLetGoInTimeIsUsed) {
  QProcess p;
  p.setReadChannel(QProcess::StandardError);
  bench.start(p, {"--port", "/dev/parportFAKE"}, {"check"}, env());
  std::string err;
  while (err.find("PPCLAIM waits") == std::string::npos && p.waitForReadyRead(60000))
    err += p.readAllStandardError().toStdString();
  ASSERT_THAT(err, HasSubstr("PPCLAIM waits"));
  ::flock(holder, LOCK_UN);
  const Outcome run = bench.finish(p);
  EXPECT_EQ(run.exitCode, 0) << err << run.err;
  EXPECT_THAT(err + run.err, HasSubstr("GBExchanger Found."));
  EXPECT_THAT(err + run.err, Not(HasSubstr("in use by another program")));
}

// The stand-in's counts, from its "name value" lines.
std::map<std::string, std::uint64_t> stats(const std::string& text) {
  std::map<std::string, std::uint64_t> stats;
  std::istringstream in(text);
  std::string name;
  std::uint64_t value;
  while (in >> name >> value) stats[name] = value;
  return stats;
}

// The number (from 1) of the EPP cycle halfway through the fifth run of 256 data reads on a wire.
std::uint64_t cycleInsideARead(const std::string& wire, const std::string& data, const std::string& address) {
  std::istringstream in(wire);
  std::string line;
  std::uint64_t cycle = 0;
  int run = 0, runs = 0;
  while (std::getline(in, line)) {
    const bool isData = line.find(" " + data + " ") != std::string::npos;
    const bool isCycle = isData || line.find(" " + address + " ") != std::string::npos;
    if (!isCycle) continue;
    ++cycle;
    run = (isData && line.rfind("in ", 0) == 0) ? run + 1 : 0;
    if (run == 128 && ++runs == 5) return cycle;
  }
  return 0;
}

// One cycle in the middle of a page read is not handshaken: it is counted, and the cycles after
// it work. Direct I/O clears the time-out as clear_epp_timeout does, which an SMSC
// chip (no cycles while one is pending) and one that clears it by a written 0 need.
TEST(StandInTimeOuts, ACycleThatTimesOutInsideARunLosesThatByteAlone) {
  struct Case {
    const char* name;
    const char* port;
    const char* chipset;
  };
  for (const Case& c :
       {Case{"ppdev", "/dev/parportFAKE", "write1"}, Case{"ppdev on an ECR port", "/dev/parportFAKE", "smsc"},
        Case{"direct I/O", "0x378", "write1"}, Case{"direct I/O, SMSC", "0x378", "smsc"},
        Case{"direct I/O, cleared by 0", "0x378", "write0"}, Case{"direct I/O, cleared by a read", "0x378", "read"}}) {
    SCOPED_TRACE(c.name);
    QTemporaryDir tmp;
    Bench bench(tmp.path());
    RomBuilder().title("TIME OUT").romSizeCode(2).write(bench.path(""), "rom.gb");
    QStringList env{QString("QUELMIX_FAKEPP_CHIPSET=") + c.chipset, "QUELMIX_FAKEPP_STATS=" + bench.path("stats.txt")};
    if (std::string(c.name) == "ppdev on an ECR port") env << "QUELMIX_FAKEPP_PORT=ecp-epp";
    ASSERT_EQ(bench.quelmix({"--port", c.port}, {"flash", "rom.gb"}, env).exitCode, 0);
    ASSERT_EQ(bench.quelmix({"--port", c.port}, {"backup", "clean.gb"}, env).exitCode, 0);
    const std::uint64_t cycle = cycleInsideARead(bench.read("wire.txt"), "0x37c", "0x37b");
    ASSERT_GT(cycle, 0u);

    const Outcome run = bench.quelmix({"--port", c.port}, {"backup", "again.gb"},
                                      env + QStringList{"QUELMIX_FAKEPP_FAULT=timeout-at=" + QString::number(cycle)});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(bench.read("wire.txt"), Not(HasSubstr("violation:")));
    // One time-out latched, and none after it: every later cycle was handshaken.
    EXPECT_EQ(stats(bench.read("stats.txt"))["timeouts"], 1u) << "the time-out was not cleared at once";
    // The backup verifies each bank it read and reads it again where the two differ.
    EXPECT_TRUE(bench.read("again.gb") == bench.read("clean.gb")) << "the backup differs";
  }
}

}  // namespace
}  // namespace quelmix::test
