// The stand-in's own behaviour, each case named after the kernel function it follows, and the
// back ends driven directly on it (without the link), in a child with the stand-in preloaded.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/io.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <atomic>
#include <cstdlib>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "link/port/PortFactory.h"
#include "link/port/PpdevPort.h"
#include "link/port/RawIoPort.h"
#include "link/port/StandInChild.h"
#include "support/TestFiles.h"

namespace quelmix::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const char* const kDevice = "/dev/parportFAKE";

std::string setting(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

const RawIoInstructions& raw() {
  return *static_cast<const RawIoInstructions*>(::dlsym(RTLD_DEFAULT, "quelmix_raw_io"));
}

int openClaimed() {
  const int fd = ::open(kDevice, O_RDWR | O_NONBLOCK);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::ioctl(fd, PPCLAIM), 0);
  return fd;
}

void mode(int fd, int mode) { EXPECT_EQ(::ioctl(fd, PPSETMODE, &mode), 0); }

std::map<std::string, std::uint64_t> statsIn(const QString& dir) {
  std::map<std::string, std::uint64_t> stats;
  std::istringstream in(readFile(QDir(dir).filePath("stats.txt")).toStdString());
  std::string name;
  std::uint64_t value;
  while (in >> name >> value) stats[name] = value;
  return stats;
}

std::string wireIn(const QString& dir) { return readFile(QDir(dir).filePath("wire.txt")).toStdString(); }

// ---- ppdev

// Register 0 is written and read back through write() and read(), and the link's control value.
TEST(StandInChild, EppCallsOnTheDevice) {
  STANDIN_CHILD_ONLY();
  const int fd = openClaimed();
  mode(fd, IEEE1284_MODE_EPP | IEEE1284_ADDR);
  const std::uint8_t reg = 0, value = 0x5A;
  EXPECT_EQ(::write(fd, &reg, 1), 1);
  mode(fd, IEEE1284_MODE_EPP);
  EXPECT_EQ(::write(fd, &value, 1), 1);
  std::uint8_t got[8] = {};
  EXPECT_EQ(::read(fd, got, sizeof got), 8);
  for (std::uint8_t b : got) EXPECT_EQ(b, 0x5A);
  std::uint8_t control = 0x05;
  EXPECT_EQ(::ioctl(fd, PPWCONTROL, &control), 0);
  ::close(fd);
}

// The port instructions the kernel makes for that, as parport_pc.c and ppdev.c make them:
// PPCLAIM restores the state (control, and the ECR when there is one) and pp_enable_irq writes
// the control register; each read()/write() ends with pp_enable_irq; parport_pc_epp_* read the
// status after every byte; parport_pc_ecpepp_* switch the ECR (read and write, twice) and force
// the control register and the direction around the cycles; ieee1284_ops' software EPP makes
// five accesses a byte and three around them. Closed while claimed, the port is released, and
// save_state reads the ECR.
TEST(StandInPpdev, EachPortKindCostsWhatParportPcMakesOfIt) {
  struct Case {
    const char* kind;
    std::uint64_t portInstructions;
  };
  // claim + write(1) + write(1) + read(8) + PPWCONTROL
  for (const Case& c : {Case{"epp", 2 + 3 + 3 + 17 + 1}, Case{"ecp-epp", 3 + 9 + 9 + 23 + 1 + 1},
                        Case{"pci-ecp-epp", 3 + 9 + 9 + 23 + 1 + 1}, Case{"spp", 2 + 9 + 9 + 44 + 1}}) {
    SCOPED_TRACE(c.kind);
    QTemporaryDir dir;
    runStandInChild("StandInChild.EppCallsOnTheDevice", dir.path(), {QString("QUELMIX_FAKEPP_PORT=") + c.kind});
    auto stats = statsIn(dir.path());
    EXPECT_EQ(stats["port_instructions"], c.portInstructions);
    EXPECT_EQ(stats["calls"], 7u);
    EXPECT_EQ(stats["ioctl"], 4u);
    EXPECT_EQ(stats["PPSETMODE"], 2u);
    EXPECT_EQ(stats["PPWCONTROL"], 1u);
    EXPECT_EQ(stats["cycles"], 10u);
    EXPECT_EQ(stats["cycle_calls"], 3u);
    EXPECT_EQ(stats["timeouts"], 0u);
    // The wire is the link's traffic alone: no ECR, no status reads, no forced control values.
    EXPECT_EQ(
        wireIn(dir.path()), "out 0x37b 0x00\nout 0x37c 0x5a\n" + [] {
          std::string reads;
          for (int i = 0; i < 8; ++i) reads += "in 0x37c 0x5a\n";
          return reads;
        }() + "out 0x37a 0x05\n");
  }
}

// parport_pc_epp_write_data: a byte whose status shows the time-out ends the call with the bytes
// before it, after clear_epp_timeout; the next call works whatever way the chip clears it.
TEST(StandInChild, WriteStopsAtTheTimedOutByte) {
  STANDIN_CHILD_ONLY();
  const int fd = openClaimed();
  mode(fd, IEEE1284_MODE_EPP | IEEE1284_ADDR);
  const std::uint8_t reg = 0;
  EXPECT_EQ(::write(fd, &reg, 1), 1);  // cycle 1
  mode(fd, IEEE1284_MODE_EPP);
  const std::uint8_t bytes[] = {1, 2, 3, 4};
  EXPECT_EQ(::write(fd, bytes, 4), 1);  // cycle 3 is not handshaken
  EXPECT_EQ(::write(fd, bytes + 2, 2), 2);
  std::uint8_t back = 0;
  EXPECT_EQ(::read(fd, &back, 1), 1);
  EXPECT_EQ(back, 4);
  ::close(fd);
}

TEST(StandInPpdev, ATimeOutEndsTheCallAndIsClearedForTheNext) {
  for (const char* chipset : {"write1", "write0", "read", "smsc"}) {
    SCOPED_TRACE(chipset);
    QTemporaryDir dir;
    runStandInChild("StandInChild.WriteStopsAtTheTimedOutByte", dir.path(),
                    {QString("QUELMIX_FAKEPP_CHIPSET=") + chipset, "QUELMIX_FAKEPP_FAULT=timeout-at=3"});
    EXPECT_EQ(statsIn(dir.path())["timeouts"], 1u);
    EXPECT_THAT(wireIn(dir.path()), Not(HasSubstr("violation:")));
  }
}

// pp_read: a non-blocking read that moves nothing answers EAGAIN.
TEST(StandInChild, ReadThatMovesNothingIsEagain) {
  STANDIN_CHILD_ONLY();
  const int fd = openClaimed();
  mode(fd, IEEE1284_MODE_EPP);
  std::uint8_t got[4];
  EXPECT_EQ(::read(fd, got, 4), -1);
  EXPECT_EQ(errno, EAGAIN);
  EXPECT_EQ(::read(fd, got, 4), 4);
  ::close(fd);
}

TEST(StandInPpdev, ANonBlockingReadThatMovesNothingIsEagain) {
  QTemporaryDir dir;
  runStandInChild("StandInChild.ReadThatMovesNothingIsEagain", dir.path(), {"QUELMIX_FAKEPP_FAULT=timeout-at=1"});
}

std::atomic<bool> g_claimDone{false};
void ignore(int) {}

// parport_claim_or_block sleeps while another holds the port; a signal ends it with EINTR even
// for a handler with SA_RESTART. ppdev.c: PPCLAIM twice is EINVAL, PPEXCL only before the
// first claim registers the device.
TEST(StandInChild, ClaimWaitsWhileTheHolderHoldsIt) {
  STANDIN_CHILD_ONLY();
  const int holder = ::open(setting("QUELMIX_FAKEPP_HOLDER").c_str(), O_RDWR);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  struct sigaction act {};
  act.sa_handler = ignore;
  act.sa_flags = SA_RESTART;
  ::sigaction(SIGUSR1, &act, nullptr);
  const int fd = ::open(kDevice, O_RDWR | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::ioctl(fd, PPEXCL), 0);
  const pthread_t waiting = ::pthread_self();
  std::thread poker([&] {
    while (!g_claimDone) {
      ::pthread_kill(waiting, SIGUSR1);
      ::sched_yield();
    }
  });
  EXPECT_EQ(::ioctl(fd, PPCLAIM), -1);
  EXPECT_EQ(errno, EINTR);
  g_claimDone = true;
  poker.join();
  ::flock(holder, LOCK_UN);
  EXPECT_EQ(::ioctl(fd, PPCLAIM), 0);
  EXPECT_EQ(::ioctl(fd, PPCLAIM), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(::ioctl(fd, PPEXCL), 0);  // registered exclusively already: not an error
  const int other = ::open(kDevice, O_RDWR | O_NONBLOCK);
  ASSERT_GE(other, 0);
  ::close(fd);
  EXPECT_EQ(::ioctl(other, PPCLAIM), 0);
  EXPECT_EQ(::ioctl(other, PPEXCL), -1);  // too late: registered without it
  EXPECT_EQ(errno, EINVAL);
  ::close(other);
}

TEST(StandInPpdev, AClaimWaitsForTheOtherProgram) {
  QTemporaryDir dir;
  writeFile(dir.filePath("holder"), "");
  runStandInChild("StandInChild.ClaimWaitsWhileTheHolderHoldsIt", dir.path(),
                  {"QUELMIX_FAKEPP_HOLDER=" + dir.filePath("holder")});
}

// parport_pc_init_state gives a new pardevice ECR 0x34 (PS2 mode), and parport_claim's
// restore_state puts it there at every claim, whatever the port was left in. In PS2 mode the
// EPP registers make no cycle; in mode 100 they do.
TEST(StandInChild, TheEcrIsPs2AtEveryClaim) {
  STANDIN_CHILD_ONLY();
  ASSERT_EQ(::ioperm(0x378, 5, 1), 0);
  ASSERT_EQ(::ioperm(0x77a, 1, 1), 0);
  EXPECT_EQ(raw().in(0x77a), 0x35);  // FIFO empty
  raw().out(0x37b, 0x00);
  raw().out(0x37c, 0x5A);
  EXPECT_EQ(raw().in(0x37c), 0xFF) << "a cycle in PS2 mode";
  raw().out(0x77a, 0x94);
  raw().out(0x37b, 0x00);
  raw().out(0x37c, 0x5A);
  EXPECT_EQ(raw().in(0x37c), 0x5A);
  const int fd = openClaimed();
  EXPECT_EQ(raw().in(0x77a), 0x35);
  ::close(fd);
  ::ioperm(0x77a, 1, 0);
  ::ioperm(0x378, 5, 0);
}

TEST(StandInPpdev, TheClaimPutsTheEcrInPs2Mode) {
  QTemporaryDir dir;
  runStandInChild("StandInChild.TheEcrIsPs2AtEveryClaim", dir.path(), {"QUELMIX_FAKEPP_PORT=ecp-epp"});
  EXPECT_THAT(wireIn(dir.path()), Not(HasSubstr("violation:")));
}

// ---- Direct port I/O

// How each chip clears the latch (the comment in parport_EPP_supported, and the SMSC chip of
// parport_SPP_supported's comment, which makes no cycle while it is set).
TEST(StandInChild, TheLatchClearsAsTheChipDoes) {
  STANDIN_CHILD_ONLY();
  const std::string chipset = setting("QUELMIX_FAKEPP_CHIPSET");
  ASSERT_EQ(::ioperm(0x378, 5, 1), 0);
  raw().out(0x37b, 0x00);  // cycle 1: not handshaken
  EXPECT_EQ(raw().in(0x379) & 1, 1);
  if (chipset == "smsc") {
    raw().out(0x37c, 0x5A);
    EXPECT_EQ(raw().in(0x37c), 0xFF) << "an SMSC chip makes no cycle while the time-out is pending";
    raw().out(0x379, 0x01);
  } else if (chipset == "write0") {
    raw().out(0x379, 0x01);
    EXPECT_EQ(raw().in(0x379) & 1, 1);
    raw().out(0x379, 0x00);
  } else if (chipset == "read") {
    // The read above that showed it has cleared it.
  } else {
    raw().out(0x379, 0x00);
    EXPECT_EQ(raw().in(0x379) & 1, 1);
    raw().out(0x379, 0x01);
  }
  EXPECT_EQ(raw().in(0x379) & 1, 0);
  raw().out(0x37b, 0x00);
  raw().out(0x37c, 0x5A);
  EXPECT_EQ(raw().in(0x37c), 0x5A);
  ::ioperm(0x378, 5, 0);
}

TEST(StandInRawIo, EachChipClearsTheTimeOutItsOwnWay) {
  for (const char* chipset : {"write1", "write0", "read", "smsc"}) {
    SCOPED_TRACE(chipset);
    QTemporaryDir dir;
    runStandInChild("StandInChild.TheLatchClearsAsTheChipDoes", dir.path(),
                    {QString("QUELMIX_FAKEPP_CHIPSET=") + chipset, "QUELMIX_FAKEPP_FAULT=timeout-at=1"});
    EXPECT_THAT(wireIn(dir.path()), Not(HasSubstr("violation:")));
  }
}

// ksys_ioperm: past the I/O space EINVAL, locked down EPERM even to root; the bitmap is the
// thread's, so another thread's in/out ends the process (SIGSEGV in the kernel).
TEST(StandInChild, IopermIsTheThreads) {
  STANDIN_CHILD_ONLY();
  EXPECT_EQ(::ioperm(0xFFFE, 5, 1), -1);
  EXPECT_EQ(errno, EINVAL);
  ASSERT_EQ(::ioperm(0x378, 5, 1), 0);
  EXPECT_EQ(raw().in(0x37a) & 0x0F, 0x0C);
  EXPECT_DEATH(std::thread([] { raw().in(0x37a); }).join(), "without ioperm in this thread");
  ::ioperm(0x378, 5, 0);
  EXPECT_DEATH(raw().in(0x37a), "without ioperm in this thread");
}

TEST(StandInRawIo, GrantsBelongToTheThread) {
  QTemporaryDir dir;
  runStandInChild("StandInChild.IopermIsTheThreads", dir.path());
}

TEST(StandInChild, LockedDownRefusesIoperm) {
  STANDIN_CHILD_ONLY();
  EXPECT_EQ(::ioperm(0x378, 5, 1), -1);
  EXPECT_EQ(errno, EPERM);
  EXPECT_EQ(::ioperm(0x378, 5, 0), 0) << "turning off is always allowed";
}

TEST(StandInRawIo, LockdownRefusesIopermToAnyone) {
  QTemporaryDir dir;
  runStandInChild("StandInChild.LockedDownRefusesIoperm", dir.path(), {"QUELMIX_FAKEPP_FAULT=lockdown"});
}

// ---- The back ends on the stand-in

// One read() per run; the timed-out byte reads 0xFF and is counted, and a new call reads the
// rest. A compare stops at the first byte that differs. Writes: the timed-out byte is lost,
// the rest goes on in a new call.
TEST(StandInChild, PpdevRunsAreOneCallEach) {
  STANDIN_CHILD_ONLY();
  PpdevPort port(kDevice, 0x378);
  port.portOut(0x37b, 0x00);  // cycle 1
  port.portOut(0x37c, 0x5A);  // cycle 2
  std::uint8_t got[8] = {};
  EXPECT_EQ(port.portInBlock(0x37c, got, 8), 8u);  // cycle 5 is the third byte
  EXPECT_EQ(std::vector<std::uint8_t>(got, got + 8),
            (std::vector<std::uint8_t>{0x5A, 0x5A, 0xFF, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A}));
  EXPECT_EQ(port.takeTimeOuts(), 1u);
  const std::uint8_t expected[8] = {0x5A, 0x5B, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A};
  EXPECT_EQ(port.portInBlock(0x37c, got, 8, expected), 2u);
  const std::uint8_t bytes[] = {1, 2, 3, 4, 5, 6};
  port.portOutBlock(0x37c, bytes, 6);
  EXPECT_EQ(port.portIn(0x37c), 6);
  EXPECT_EQ(port.takeTimeOuts(), 0u);
  EXPECT_TRUE(port.realTime());
  EXPECT_EQ(port.describe(), "ppdev /dev/parportFAKE");
}

TEST(StandInBackEnds, PpdevMovesEachRunInOneCall) {
  QTemporaryDir dir;
  runStandInChild("StandInChild.PpdevRunsAreOneCallEach", dir.path(), {"QUELMIX_FAKEPP_FAULT=timeout-at=5"});
  auto stats = statsIn(dir.path());
  EXPECT_EQ(stats["read"], 2u + 1u + 1u);  // the timed-out run twice, the compared run, the last byte
  EXPECT_EQ(stats["write"], 2u + 1u);      // two cycles, one run
  EXPECT_EQ(stats["timeouts"], 1u);
  const std::string wire = wireIn(dir.path());
  EXPECT_THAT(wire, HasSubstr("in 0x37c 0x5a\nin 0x37c 0x5a\nin 0x37c 0xff\nin 0x37c 0x5a\n"));
  EXPECT_THAT(
      wire,
      HasSubstr("out 0x37c 0x01\nout 0x37c 0x02\nout 0x37c 0x03\nout 0x37c 0x04\nout 0x37c 0x05\nout 0x37c 0x06\n"));
}

// Direct I/O on a port with an ECR: EPP mode while the back end lives (the cycles work), the ECR
// as it was afterwards; a time-out (on an SMSC chip, which would stop every later cycle) is
// cleared and counted; another thread is refused before it touches the port.
TEST(StandInChild, RawIoSetsTheEcrForItsLife) {
  STANDIN_CHILD_ONLY();
  {
    RawIoPort port(0x378);
    EXPECT_EQ(raw().in(0x77a) >> 5, 4) << "not in EPP mode";
    port.portOut(0x37b, 0x00);
    EXPECT_EQ(port.portIn(0x37c), 0xFF);  // cycle 2: not handshaken
    EXPECT_EQ(port.takeTimeOuts(), 1u);
    port.portOut(0x37c, 0x5A);
    EXPECT_EQ(port.portIn(0x37c), 0x5A);
    EXPECT_EQ(port.takeTimeOuts(), 0u);
    std::string error;
    std::thread([&] {
      try {
        port.portIn(0x37c);
      } catch (const PortError& e) {
        error = e.what();
      }
    }).join();
    EXPECT_THAT(error, HasSubstr("another thread"));
    EXPECT_EQ(port.describe(), "direct port I/O at 0x378");
  }
  ASSERT_EQ(::ioperm(0x77a, 1, 1), 0);
  EXPECT_EQ(raw().in(0x77a), 0x35) << "the ECR was not put back";
  ::ioperm(0x77a, 1, 0);
}

TEST(StandInBackEnds, DirectIoPutsAnEcrPortInEppModeAndBack) {
  QTemporaryDir dir;
  runStandInChild("StandInChild.RawIoSetsTheEcrForItsLife", dir.path(),
                  {"QUELMIX_FAKEPP_PORT=ecp-epp", "QUELMIX_FAKEPP_CHIPSET=smsc", "QUELMIX_FAKEPP_FAULT=timeout-at=2"});
  EXPECT_THAT(wireIn(dir.path()), Not(HasSubstr("violation:")));
  EXPECT_EQ(statsIn(dir.path())["timeouts"], 1u);
}

// The kind of each refusal, which diagnose gives its advice by.
TEST(StandInChild, RefusalHasItsKind) {
  STANDIN_CHILD_ONLY();
  const std::string open = setting("STANDIN_OPEN");
  try {
    if (open == "ppdev")
      PpdevPort port(kDevice, 0x378);
    else if (open == "raw")
      RawIoPort port(std::uint16_t(std::stoul(setting("STANDIN_BASE"), nullptr, 0)));
    else
      openParallelPort(std::uint16_t(std::stoul(setting("STANDIN_BASE"), nullptr, 0)));
    ADD_FAILURE() << "opened";
  } catch (const PortError& e) {
    EXPECT_EQ(int(e.kind()), std::stoi(setting("STANDIN_KIND"))) << e.what();
    EXPECT_THAT(e.what(), HasSubstr(setting("STANDIN_SAYS")));
  }
}

TEST(StandInBackEnds, EachRefusalHasTheKindThatFitsIt) {
  using Kind = PortError::Kind;
  struct Case {
    const char* name;
    const char* open;
    const char* base;
    Kind kind;
    const char* says;
    QStringList env;
    const char* ioports = nullptr;
    const char* lockdown = nullptr;
    const char* baseAddr = nullptr;  // the kernel's parport0 at 0x378
  };
  const Case cases[] = {
      {"held by another", "ppdev", "", Kind::InUse, "/dev/parportFAKE is in use by another program", {"HOLD=1"}},
      {"registered exclusively",
       "ppdev",
       "",
       Kind::Exclusive,
       "holds it exclusively",
       {"QUELMIX_FAKEPP_FAULT=claim-nxio"}},
      {"not allowed", "ppdev", "", Kind::NoPermission, "join group lp", {"QUELMIX_FAKEPP_FAULT=open-eacces"}},
      {"no ppdev", "ppdev", "", Kind::NoDevice, "modprobe ppdev", {"QUELMIX_FAKEPP_FAULT=open-enoent"}},
      {"no EPP", "ppdev", "", Kind::NoEpp, "offers no EPP mode", {"QUELMIX_FAKEPP_PORT=ecp-no-epp"}},
      {"ECR without EPP", "raw", "0x378", Kind::NoEpp, "does not take EPP mode", {"QUELMIX_FAKEPP_PORT=ecp-no-epp"}},
      {"locked down",
       "raw",
       "0x378",
       Kind::Lockdown,
       "locked down",
       {"QUELMIX_FAKEPP_FAULT=lockdown"},
       nullptr,
       "none [integrity] confidentiality\n"},
      {"no CAP_SYS_RAWIO", "raw", "0x378", Kind::NoPermission, "CAP_SYS_RAWIO", {"QUELMIX_FAKEPP_FAULT=ioperm-eperm"}},
      {"another device's", "raw", "0x3f8", Kind::NotParallelPort, "serial (03f8-03ff)", {}, "03f8-03ff : serial\n"},
      // The ECR of a port the kernel knows is base_hi + 2; here it is another device's.
      {"the ECR another device's",
       "raw",
       "0x378",
       Kind::NotParallelPort,
       "its ECR at 0x77a",
       {},
       "0378-037a : parport0\n0778-077a : i2c\n",
       nullptr,
       "888\t1912\n"},
      // Both ways refused: the kernel knows the port, so ppdev's reason decides.
      {"both, ppdev decides",
       "factory",
       "0x378",
       Kind::InUse,
       "in use by another program",
       {"HOLD=1", "QUELMIX_FAKEPP_FAULT=lockdown"},
       nullptr,
       "none [integrity] confidentiality\n",
       "888\t1912\n"},
      {"both, direct I/O decides",
       "factory",
       "0x378",
       Kind::Lockdown,
       "locked down",
       {"QUELMIX_FAKEPP_FAULT=lockdown"},
       nullptr,
       "none [integrity] confidentiality\n"},
      {"system range", "factory", "0x60", Kind::NotParallelPort, "PC's own controllers", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    QStringList env = c.env;
    int holder = -1;
    if (env.contains("HOLD=1")) {
      writeFile(dir.filePath("holder"), "");
      holder = ::open(dir.filePath("holder").toLocal8Bit().constData(), O_RDWR | O_CLOEXEC);
      ASSERT_EQ(::flock(holder, LOCK_EX), 0);
      env << "QUELMIX_FAKEPP_HOLDER=" + dir.filePath("holder");
    }
    if (c.ioports) writeFile(dir.filePath("ioports"), c.ioports);
    if (c.lockdown) writeFile(dir.filePath("lockdown"), c.lockdown);
    if (c.baseAddr) {
      QDir().mkpath(dir.filePath("proc/parport0"));
      writeFile(dir.filePath("proc/parport0/base-addr"), c.baseAddr);
      env << "QUELMIX_FAKEPP_DEVICE=/dev/parport0";
    }
    env << QString("STANDIN_OPEN=") + c.open << QString("STANDIN_BASE=") + c.base
        << "STANDIN_KIND=" + QString::number(int(c.kind)) << QString("STANDIN_SAYS=") + c.says;
    runStandInChild("StandInChild.RefusalHasItsKind", dir.path(), env);
    if (holder >= 0) ::close(holder);
  }
}

}  // namespace
}  // namespace quelmix::test
