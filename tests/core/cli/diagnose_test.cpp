// quelmix diagnose, through the real program: on the simulator with its faults and on the
// parallel port stand-in with the kernel's refusals. Each fault must be named with its remedy,
// the back end named must be the one that answered, the data-line test must leave the SRAM as
// it found it, and the virtual card is never changed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <map>

#include "link/port/StandInBench.h"
#include "support/RomBuilder.h"

namespace quelmix::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct Case {
  const char* name;
  QStringList port;
  QStringList args;  // after diagnose
  QStringList env;   // the stand-in's faults
  int exitCode;
  std::vector<std::string> says;
  std::vector<std::string> saysNot = {};
};

class Diagnose : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    // The kernel's list: the stand-in's device is parport0 at 0x378.
    QDir().mkpath(bench.path("proc/parport0"));
    writeFile(bench.path("proc/parport0/base-addr"), "888\t1912\n");
    writeFile(bench.path("proc/parport0/modes"), "PCSPP,TRISTATE,COMPAT,EPP,ECP\n");
    // The machine's I/O ports as the kernel gives them, and its lockdown, whatever this host has.
    writeFile(bench.path("ioports"),
              "0000-0cf7 : PCI Bus 0000:00\n  0000-001f : dma1\n  02f8-02ff : serial\n"
              "  0378-037a : parport0\n  03f8-03ff : serial\n");
    writeFile(bench.path("lockdown"), "[none] integrity confidentiality\n");
  }
  Outcome Run(const Case& c) {
    QStringList env{"QUELMIX_FAKEPP_DEVICE=/dev/parport0", "QUELMIX_IOPORTS_FILE=" + bench.path("ioports"),
                    "QUELMIX_LOCKDOWN_FILE=" + bench.path("lockdown")};
    env << c.env;
    return bench.quelmix(c.port, QStringList{"diagnose"} + c.args, env);
  }
  void check(const Case& c) {
    SCOPED_TRACE(c.name);
    const Outcome run = Run(c);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    for (const std::string& text : c.says) EXPECT_THAT(run.out, HasSubstr(text)) << run.out;
    for (const std::string& text : c.saysNot) EXPECT_THAT(run.out, Not(HasSubstr(text))) << run.out;
    EXPECT_THAT(bench.read("wire.txt"), Not(HasSubstr("violation:")));
  }
  QTemporaryDir tmp;
  Bench bench{tmp.path()};
};

TEST_F(Diagnose, NamesEachFaultWithWhatToDo) {
  const QStringList sim{"--port", "sim"};
  const QStringList device{"--port", "/dev/parport0"};
  const QString lockedDown = "QUELMIX_LOCKDOWN_FILE=" + bench.path("locked");
  writeFile(bench.path("locked"), "none [integrity] confidentiality\n");
  const Case cases[] = {
      {"simulator",
       sim,
       {},
       {},
       0,
       {"Port: the simulated programmer", "Programmer: found", "Flash chip: ID 0xC2 0xF1, 16Mb",
        "Diagnosis: everything answered as it should."}},
      {"simulator without programmer",
       sim,
       {"--sim-fault", "no-programmer"},
       {},
       1,
       {"Programmer: not found (wrote 0x12 0x34 and walking ones and zeros, read back 0xFF every time: nothing "
        "answers)",
        "powered", "1 problem(s)"}},
      {"simulator without chip",
       sim,
       {"--sim-fault", "no-chip"},
       {},
       1,
       {"Programmer: found", "Flash chip: no known chip answered", "reseat the Doctor GB Card", "--data-lines"}},
      {"simulator with a stuck bit",
       sim,
       {"--sim-fault", "stuck-bit", "--data-lines"},
       {},
       1,
       {"Data lines: D3 always reads 1.", "were put back; the whole bank was kept first in", "edge connector"}},
      // The back end named is the one the card check went through.
      {"ppdev",
       device,
       {"--data-lines"},
       {},
       0,
       {"Device: /dev/parport0, base address 0x378.", "Port modes: PCSPP,TRISTATE,COMPAT,EPP,ECP (EPP available).",
        "Port: ppdev /dev/parport0 answers", "Programmer: found", "D0-D7 carry 1 and 0 both ways",
        "EPP time-outs: none (status register 0xD8 after the probe, EPP time-out bit (bit 0) clear)", "16Mb",
        "Data lines: D0-D7 carry ones and zeros"}},
      {"ppdev found by base",
       {"--port", "0x378"},
       {},
       {},
       0,
       {"Base address: 0x378; ppdev device: /dev/parport0.", "Port: ppdev /dev/parport0 answers"}},
      // PPCLAIM's ENXIO: parport_claim found another device that holds the port exclusively.
      {"ppdev held exclusively",
       device,
       {},
       {"QUELMIX_FAKEPP_FAULT=claim-nxio"},
       1,
       {"(No such device or address)", "holds the port exclusively", "the programmer was not tried"},
       {"modprobe"}},
      {"ppdev not allowed", device, {}, {"QUELMIX_FAKEPP_FAULT=open-eacces"}, 1, {"sudo adduser $USER lp"}},
      {"ppdev not loaded", device, {}, {"QUELMIX_FAKEPP_FAULT=open-enoent"}, 1, {"sudo modprobe parport_pc ppdev"}},
      {"port without EPP",
       device,
       {},
       {"QUELMIX_FAKEPP_FAULT=no-epp"},
       1,
       {"offers no EPP mode", "EPP or ECP+EPP in the firmware setup", "the programmer was not tried"}},
      {"nothing on the port",
       device,
       {},
       {"QUELMIX_FAKEPP_FAULT=no-programmer"},
       1,
       {"Port: ppdev /dev/parport0 answers", "Programmer: not found", "cable is plugged in",
        "cycles timed out (nothing answered their handshake"}},
      // The 14th cycle is the card check's read-back of register 1.
      {"one time-out",
       device,
       {},
       {"QUELMIX_FAKEPP_FAULT=timeout-at=14"},
       1,
       {"Programmer: answers every data line both ways now, but the card check's read-back of 0x12 0x34 failed",
        "EPP time-outs: 1 cycle timed out"}},
      {"card with a stuck line",
       device,
       {"--data-lines"},
       {"QUELMIX_FAKEPP_FAULT=stuck-data=0x21"},
       1,
       {"Programmer: found", "Flash chip: no known chip", "Data lines: D0 always reads 1, D5 always reads 1."},
       {"EPP 1.9"}},
      {"no port at that base",
       {"--port", "0xdc00"},
       {},
       {"QUELMIX_FAKEPP_FAULT=ioperm-eperm"},
       1,
       {"ppdev device: none has this base", "The kernel's parallel ports: /dev/parport0 at 0x378", "CAP_SYS_RAWIO",
        "choose the base address of a port the kernel knows"},
       {"adduser"}},
      {"locked down",
       {"--port", "0x278"},
       {},
       {"QUELMIX_FAKEPP_FAULT=lockdown", lockedDown},
       1,
       {"the kernel is locked down", "refused even to root", "Use ppdev"},
       {"run as root"}},
      {"another device's address",
       {"--port", "0x2f8"},
       {},
       {},
       1,
       {"serial", "that address belongs to the device named above, not to a parallel port"}},
  };
  for (const Case& c : cases) check(c);
}

// With the Windows NT patch option direct port I/O comes first: the report names what answered.
TEST_F(Diagnose, NamesTheBackEndThatAnswered) {
  QDir().mkpath(bench.path("data"));
  writeFile(bench.path("data/Quelmix.ini"), "[SETTINGS]\nPORT=888\nSIMULATOR=0\nWINDOWSNTPATCH=1\n");
  const QString lockedDown = "QUELMIX_LOCKDOWN_FILE=" + bench.path("locked");
  writeFile(bench.path("locked"), "none [integrity] confidentiality\n");
  check(
      {"direct port I/O", {}, {}, {}, 0, {"Port: direct port I/O at 0x378 answers"}, {"ppdev /dev/parport0 answers"}});
  check({"refused by lockdown, then ppdev",
         {},
         {},
         {"QUELMIX_FAKEPP_FAULT=lockdown", lockedDown},
         0,
         {"Port: ppdev /dev/parport0 answers"},
         {"direct port I/O at 0x378 answers"}});
}

// Another program holds the port (PPCLAIM waits): the claim gives up and says so.
TEST_F(Diagnose, APortInUseIsSaidSo) {
  const QString holder = bench.path("holder");
  writeFile(holder, "");
  const int fd = ::open(QFile::encodeName(holder).constData(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  check({"in use",
         {"--port", "/dev/parport0"},
         {},
         {"QUELMIX_FAKEPP_HOLDER=" + holder},
         1,
         {"/dev/parport0 is in use by another program", "another program holds the port", "rmmod lp", "try again"}});
  ::close(fd);
}

// Whatever diagnose does on the simulator, the user's virtual card stays as it is, byte for byte,
// and no card is put aside: the next backup reads the game that was there.
TEST_F(Diagnose, NeverChangesTheVirtualCard) {
  const QByteArray game = RomBuilder().title("KEEPME").cartType(0x03).romSizeCode(2).ramSizeCode(3).data();
  QByteArray flash = game + QByteArray(2 * 1024 * 1024 - game.size(), '\xFF');
  QByteArray sram(128 * 1024, '\0');
  for (int i = 0; i < sram.size(); ++i) sram[i] = char(i * 7 + i / 8192);
  QDir().mkpath(bench.path("card"));
  writeFile(bench.path("card/card.txt"), "16Mb\n");
  writeFile(bench.path("card/flash.bin"), flash);
  writeFile(bench.path("card/sram.bin"), sram);
  auto folder = [this] {
    std::map<QString, QByteArray> files;
    for (const QString& name :
         QDir(bench.path("card")).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot))
      files[name] = readFile(bench.path("card/" + name));
    return files;
  };
  const auto before = folder();
  // A card put aside would be a folder card-16Mb-... beside it.
  auto cards = [this] { return QDir(tmp.path()).entryList({"card*"}, QDir::AllEntries | QDir::NoDotAndDotDot); };
  const QStringList beside = cards();
  const QStringList runs[] = {{},
                              {"--data-lines"},
                              {"--sim-fault", "no-chip"},
                              {"--sim-fault", "no-chip", "--data-lines"},
                              {"--sim-fault", "no-programmer"},
                              {"--sim-fault", "stuck-bit", "--data-lines"}};
  for (const QStringList& args : runs) {
    for (const QStringList& port : {QStringList{"--port", "sim"}, QStringList{"--port", "sim", "--chip", "4Mb"}}) {
      SCOPED_TRACE((port + args).join(' ').toStdString());
      const Outcome run = bench.quelmix(port, QStringList{"diagnose"} + args);
      EXPECT_THAT(run.exitCode, ::testing::AnyOf(0, 1)) << run.err;
      EXPECT_TRUE(folder() == before) << run.out;
      EXPECT_TRUE(cards() == beside) << "a card was put aside";
    }
  }
  const Outcome backup = bench.quelmix({"--port", "sim"}, {"backup", bench.path("backup.gb")});
  EXPECT_EQ(backup.exitCode, 0) << backup.err;
  EXPECT_TRUE(readFile(bench.path("backup.gb")) == game) << "the backup did not read the game";
}

TEST_F(Diagnose, DataLineTestPutsTheSramBack) {
  for (const char* fault : {"", "QUELMIX_FAKEPP_FAULT=stuck-data=0x08"}) {
    SCOPED_TRACE(fault);
    QByteArray sram(128 * 1024, '\0');
    for (int i = 0; i < sram.size(); ++i) sram[i] = char(i * 13 + i / 8192);
    QDir().mkpath(bench.path("card"));
    writeFile(bench.path("card/card.txt"), "16Mb\n");
    writeFile(bench.path("card/flash.bin"), QByteArray(2 * 1024 * 1024, '\xFF'));
    writeFile(bench.path("card/sram.bin"), sram);
    const Outcome run = Run({"", {"--port", "/dev/parport0"}, {"--data-lines"}, {fault}, 0, {}});
    EXPECT_THAT(run.out, HasSubstr("The first 256 bytes of SRAM bank 0 were put back")) << run.out;
    // A line that reads 1 made the copy wrong in that line, in the tested page alone.
    QByteArray expected = sram;
    if (*fault != '\0')
      for (int i = 0; i < 256; ++i) expected[i] = char(expected[i] | 0x08);
    EXPECT_TRUE(readFile(bench.path("card/sram.bin")) == expected) << "the SRAM changed";
    // The copy taken first is the bank as it was.
    const QStringList snapshots = QDir(bench.path("data/snapshots")).entryList({"sram-*.sav"}, QDir::Files, QDir::Name);
    ASSERT_FALSE(snapshots.isEmpty());
    const QByteArray kept = readFile(bench.path("data/snapshots/" + snapshots.last()));
    if (*fault == '\0') {
      EXPECT_TRUE(kept == sram.left(8192)) << "the snapshot is not the bank";
    }
  }
}

TEST_F(Diagnose, UnknownWordsAreUsageErrors) {
  for (const QStringList& args :
       {QStringList{"--sim-fault", "melted"}, QStringList{"--bogus"}, QStringList{"--sim-fault"}}) {
    const Outcome run = bench.quelmix({"--port", "sim"}, QStringList{"diagnose"} + args);
    EXPECT_EQ(run.exitCode, 2) << args.join(' ').toStdString();
    EXPECT_THAT(run.err, HasSubstr("quelmix:"));
  }
  const Outcome onDevice = Run({"", {"--port", "/dev/parport0"}, {"--sim-fault", "no-chip"}, {}, 2, {}});
  EXPECT_EQ(onDevice.exitCode, 2);
  EXPECT_THAT(onDevice.err, HasSubstr("--sim-fault is for the simulated programmer"));
}

}  // namespace
}  // namespace quelmix::test
