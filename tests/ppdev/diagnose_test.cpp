// quelmix diagnose, through the real program: on the simulator with its faults and on the
// parallel port stand-in with the kernel's refusals. Each fault must be named with its remedy,
// and the data-line test must leave the SRAM as it found it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "ppdev/StandInBench.h"

namespace quelmix::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// One run of the program and what it must give. Run reads only port, args and env; name, exitCode
// and says are for the table test to check, so the other tests fill them with placeholders.
struct Case {
  const char* name;
  QStringList port;
  QStringList args;  // after diagnose
  QStringList env;   // the stand-in's faults
  int exitCode;
  std::vector<std::string> says;
};

class Diagnose : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    // The kernel's list: the stand-in's device is parport0 at 0x378.
    QDir().mkpath(bench.Path("proc/parport0"));
    // The base address is written in decimal, and 888 is 0x378. The row that gives only --port
    // 0x378 finds /dev/parport0 through this entry.
    WriteFile(bench.Path("proc/parport0/base-addr"), "888\t1912\n");
    // The "ppdev" row expects this list word for word in the report, so change the two together.
    WriteFile(bench.Path("proc/parport0/modes"), "PCSPP,TRISTATE,COMPAT,EPP,ECP\n");
  }
  // Checks nothing itself; the caller judges the outcome. c.env comes after the device setting and
  // Bench inserts settings in order, so a row could override the device.
  Outcome Run(const Case& c) {
    QStringList env{"QUELMIX_FAKEPP_DEVICE=/dev/parport0"};
    env << c.env;
    return bench.Quelmix(c.port, QStringList{"diagnose"} + c.args, env);
  }
  QTemporaryDir tmp;
  // Must stay below tmp: members are initialised in the order they are declared, and this one
  // needs tmp's path.
  Bench bench{tmp.path()};
};

TEST_F(Diagnose, NamesEachFaultWithWhatToDo) {
  const QStringList sim{"--port", "sim"};
  const QStringList device{"--port", "/dev/parport0"};
  const Case cases[] = {
      {"simulator", sim, {}, {}, 0,
       {"Port: the simulated programmer", "Programmer: found", "Flash chip: ID 0xC2 0xF1, 16Mb",
        "Diagnosis: everything answered as it should."}},
      {"simulator without programmer", sim, {"--sim-fault", "no-programmer"}, {}, 1,
       {"Programmer: not found (wrote 0x12 0x34, read back 0xFF 0xFF: nothing answers)", "powered", "1 problem(s)"}},
      {"simulator without chip", sim, {"--sim-fault", "no-chip"}, {}, 1,
       {"Programmer: found", "Flash chip: no known chip answered", "reseat the Doctor GB Card", "--data-lines"}},
      {"simulator with a stuck bit", sim, {"--sim-fault", "stuck-bit", "--data-lines"}, {}, 1,
       {"Data lines: D3 always reads 1.", "were put back; the whole bank was kept first in", "edge connector"}},
      {"ppdev", device, {"--data-lines"}, {}, 0,
       {"Device: /dev/parport0, base address 0x378.", "Port modes: PCSPP,TRISTATE,COMPAT,EPP,ECP (EPP available).",
        "ppdev: /dev/parport0 opened and claimed, EPP mode set.", "Programmer: found", "16Mb",
        "Data lines: D0-D7 carry ones and zeros"}},
      {"ppdev found by base", {"--port", "0x378"}, {}, {}, 0,
       {"Base address: 0x378; ppdev device: /dev/parport0.", "opened and claimed"}},
      {"ppdev claimed by another", device, {}, {"QUELMIX_FAKEPP_FAULT=claim-busy"}, 1,
       {"ppdev: Cannot claim the parallel port /dev/parport0 (Device or resource busy)", "rmmod lp",
        "the programmer was not tried"}},
      {"ppdev without a port behind it", device, {}, {"QUELMIX_FAKEPP_FAULT=claim-nxio"}, 1,
       {"(No such device or address)", "sudo modprobe parport_pc, and check that the port is enabled"}},
      {"ppdev not allowed", device, {}, {"QUELMIX_FAKEPP_FAULT=open-eacces"}, 1, {"join group lp", "sudo adduser $USER lp"}},
      {"ppdev not loaded", device, {}, {"QUELMIX_FAKEPP_FAULT=open-enoent"}, 1, {"sudo modprobe parport_pc ppdev"}},
      {"port without EPP", device, {}, {"QUELMIX_FAKEPP_FAULT=no-epp"}, 1, {"offers no EPP mode", "see the port modes above"}},
      {"nothing on the port", device, {}, {"QUELMIX_FAKEPP_FAULT=no-programmer"}, 1,
       {"ppdev: /dev/parport0 opened and claimed", "Programmer: not found", "cable is plugged in"}},
      {"card with a stuck line", device, {"--data-lines"}, {"QUELMIX_FAKEPP_FAULT=stuck-data=0x21"}, 1,
       {"Flash chip: no known chip", "Data lines: D0 always reads 1, D5 always reads 1."}},
      {"no port at that base", {"--port", "0xdc00"}, {}, {"QUELMIX_FAKEPP_FAULT=ioperm-eperm"}, 1,
       {"ppdev device: none has this base", "The kernel's parallel ports: /dev/parport0 at 0x378", "CAP_SYS_RAWIO",
        "choose the base address of a port the kernel knows"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome run = Run(c);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    // The findings are looked for on standard output alone, even in rows that exit with 1.
    for (const std::string& text : c.says) EXPECT_THAT(run.out, HasSubstr(text)) << run.out;
    EXPECT_THAT(bench.Read("wire.txt"), Not(HasSubstr("violation:")));
  }
}

TEST_F(Diagnose, DataLineTestPutsTheSramBack) {
  for (const char* fault : {"", "QUELMIX_FAKEPP_FAULT=stuck-data=0x08"}) {
    SCOPED_TRACE(fault);
    QByteArray sram(128 * 1024, '\0');
    // 13 is odd, so 256 bytes in a row are all different, and i / 8192 adds the bank number: bank
    // 0 begins with 0x00, bank 1 with 0x01. A page put back at the wrong offset or in the wrong
    // bank would show.
    for (int i = 0; i < sram.size(); ++i) sram[i] = char(i * 13 + i / 8192);
    QDir().mkpath(bench.Path("card"));
    // The size must agree with flash.bin below: 2 MiB is 16 Mbit. All three files are written anew
    // for each pass, so the second does not inherit the first one's SRAM.
    WriteFile(bench.Path("card/card.txt"), "16Mb\n");
    WriteFile(bench.Path("card/flash.bin"), QByteArray(2 * 1024 * 1024, '\xFF'));
    WriteFile(bench.Path("card/sram.bin"), sram);
    const Outcome run = Run({"", {"--port", "/dev/parport0"}, {"--data-lines"}, {fault}, 0, {}});
    EXPECT_THAT(run.out, HasSubstr("The first 256 bytes of SRAM bank 0 were put back")) << run.out;
    // A line that reads 1 made the copy wrong in that line, in the tested page alone.
    QByteArray expected = sram;
    // Mask 0x08 is D3. Byte 0 goes from 0x00 to 0x08, while byte 1, 0x0D, has the bit already and
    // stays. Everything from byte 256 on must be unchanged.
    if (*fault != '\0')
      for (int i = 0; i < 256; ++i) expected[i] = char(expected[i] | 0x08);
    EXPECT_TRUE(ReadFile(bench.Path("card/sram.bin")) == expected) << "the SRAM changed";
    // The copy taken first is the bank as it was.
    const QStringList snapshots = QDir(bench.Path("data/snapshots")).entryList({"sram-*.sav"}, QDir::Files, QDir::Name);
    // last() needs a list that is not empty, so the test has to stop here if no snapshot was made.
    ASSERT_FALSE(snapshots.isEmpty());
    const QByteArray kept = ReadFile(bench.Path("data/snapshots/" + snapshots.last()));
    // Only the pass without a fault compares the contents, with bank 0 (8192 bytes); with the
    // stuck line it is enough that a snapshot exists.
    if (*fault == '\0') EXPECT_TRUE(kept == sram.left(8192)) << "the snapshot is not the bank";
  }
}

TEST_F(Diagnose, UnknownWordsAreUsageErrors) {
  // In turn an unknown fault, an unknown option and an option without its value. Exit code 2 sets
  // these apart from the 1 of a diagnosis that found a problem.
  for (const QStringList& args : {QStringList{"--sim-fault", "melted"}, QStringList{"--bogus"}, QStringList{"--sim-fault"}}) {
    const Outcome run = bench.Quelmix({"--port", "sim"}, QStringList{"diagnose"} + args);
    EXPECT_EQ(run.exitCode, 2) << args.join(' ').toStdString();
    EXPECT_THAT(run.err, HasSubstr("quelmix:"));
  }
  // no-chip is a valid fault, so the refusal here comes from pairing it with a device port.
  const Outcome onDevice = Run({"", {"--port", "/dev/parport0"}, {"--sim-fault", "no-chip"}, {}, 2, {}});
  EXPECT_EQ(onDevice.exitCode, 2);
  EXPECT_THAT(onDevice.err, HasSubstr("--sim-fault is for the simulated programmer"));
}

}  // namespace
}  // namespace quelmix::test
