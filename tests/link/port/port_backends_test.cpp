// Port back ends that can be checked without a parallel port: the trace format, the lookup of
// the ppdev device from the kernel's port list, and the errors when no port can be used.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/capability.h>
#include <sys/syscall.h>
#endif

#include "link/CartLink.h"
#include "link/port/PortFactory.h"
#include "link/port/PortRegisters.h"
#include "link/port/PpdevPort.h"
#include "link/port/RawIoPort.h"
#include "link/port/TracePort.h"
#include "support/RecordingHost.h"
#include "support/RecordingPort.h"
#include "support/TestFiles.h"

namespace quelmix::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// ---- Trace

TEST(TracePort, WritesOneLinePerAccessInLowerCaseHex) {
  RecordingPort inner;
  inner.script({0x12, 0x0A});
  std::ostringstream out;
  TracePort trace(inner, out);
  trace.portOut(0x37B, 0x02);
  EXPECT_EQ(trace.portIn(0x37C), 0x12);
  trace.portOut(0x0AB, 0xFF);
  trace.portOut(0xD010, 0x00);
  EXPECT_EQ(trace.portIn(0xFFFF), 0x0A);
  EXPECT_EQ(out.str(),
            "out 0x37b 0x02\n"
            "in 0x37c 0x12\n"
            "out 0x0ab 0xff\n"
            "out 0xd010 0x00\n"
            "in 0xffff 0x0a\n");
  EXPECT_EQ(inner.trace, (std::vector<PortAccess>{{true, 0x37B, 0x02},
                                                  {false, 0x37C, 0x12},
                                                  {true, 0x0AB, 0xFF},
                                                  {true, 0xD010, 0x00},
                                                  {false, 0xFFFF, 0x0A}}));
}

TEST(TracePort, FileTraceOfACardCheckMatchesTheAccessesMade) {
  ScopedDir dir;
  const fs::path file = dir.path() / "trace.txt";
  std::string expected;
  {
    auto owned = std::make_unique<RecordingPort>();
    RecordingPort* recorder = owned.get();
    recorder->script({0x12, 0x34, 0xDA, 0x46});
    TracePort trace(std::move(owned), file.string());
    RecordingHost host;
    CartLink link(&trace, &host);
    EXPECT_TRUE(link.checkCard());
    for (const auto& a : recorder->trace) expected += formatAccess(a) + "\n";
  }  // the trace file is complete once the trace is gone
  EXPECT_EQ(dir.read("trace.txt"), expected);
  EXPECT_GT(expected.size(), 1000u);
}

TEST(TracePort, UnwritableTraceFileIsAPortError) {
  ScopedDir dir;
  try {
    TracePort trace(std::make_unique<RecordingPort>(), (dir.path() / "no" / "such" / "trace.txt").string());
    FAIL() << "no error";
  } catch (const PortError& e) {
    EXPECT_THAT(e.what(), HasSubstr("trace.txt"));
  }
}

// ---- Looking up the ppdev device

class FakeKernel : public ::testing::Test {
protected:
  void SetUp() override {
    dir.write("proc/parport0/base-addr", "888\t1912\n");
    dir.write("proc/parport1/base-addr", "632\t0\n");
    dir.write("proc/parport2/base-addr", "8880\t0\n");  // begins with 888, but is not 888
    dir.write("proc/parport3/spintime", "500\n");       // no base-addr at all
    dir.write("proc/parport10/base-addr", "956\t0\n");
    dir.write("proc/parportx/base-addr", "888\t0\n");  // not a port directory
    dir.write("proc/default/timeslice", "200\n");
  }
  std::string proc() const { return (dir.path() / "proc").string(); }
  std::string dev() const { return (dir.path() / "dev").string(); }
  std::string devOf(const char* name) const { return (dir.path() / "dev" / name).string(); }
  ScopedDir dir;
};

TEST_F(FakeKernel, FindsTheDeviceWhoseBaseAddressMatches) {
  EXPECT_EQ(findParportDevice(0x378, proc(), dev()), devOf("parport0"));
  EXPECT_EQ(findParportDevice(0x278, proc(), dev()), devOf("parport1"));
  EXPECT_EQ(findParportDevice(0x3BC, proc(), dev()), devOf("parport10"));
  EXPECT_EQ(findParportDevice(8880, proc(), dev()), devOf("parport2"));
  EXPECT_EQ(findParportDevice(0x1234, proc(), dev()), "");
  EXPECT_EQ(findParportDevice(0x378, (dir.path() / "absent").string(), dev()), "");
}

TEST_F(FakeKernel, NoUsablePortGivesOneClearError) {
  PortOpenOptions options{proc(), dev(), /*allowRawIo=*/false, false};
  struct Case {
    std::uint16_t base;
    std::vector<std::string> mentions;
  };
  dir.write("dev/parport1", "not a device\n");  // there, but no ppdev behind it
  for (const Case& c :
       {Case{0x3F8, {"0x3f8", "parport_pc", "disabled"}}, Case{0x378, {"0x378", devOf("parport0"), "ppdev"}},
        Case{0x278, {"0x278", devOf("parport1"), "claim"}}}) {
    try {
      openParallelPort(c.base, options);
      ADD_FAILURE() << "opened " << c.base;
    } catch (const PortError& e) {
      for (const auto& m : c.mentions) EXPECT_THAT(e.what(), HasSubstr(m));
    }
  }
}

TEST_F(FakeKernel, NamedDeviceThatIsMissingOrNoPortIsAPortError) {
  dir.write("dev/parport1", "not a device\n");
  EXPECT_THROW(openParallelDevice(devOf("parport0")), PortError);
  try {
    PpdevPort port(devOf("parport1"), 0x378);
    ADD_FAILURE() << "opened a plain file";
  } catch (const PortError& e) {
    EXPECT_THAT(e.what(), HasSubstr(devOf("parport1")));
  }
}

// ---- Direct port I/O refused

#if defined(__linux__) && (defined(__i386__) || defined(__x86_64__))

// Runs body in a child process that has given up every capability (tests may run as root),
// and returns the PortError text it met, or "" when none was thrown.
std::string withoutCapabilities(const std::function<void()>& body) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capset, &header, data) != 0) ::_exit(2);
    std::string text;
    try {
      body();
    } catch (const PortError& e) {
      text = e.what();
    }
    if (::write(pipeFds[1], text.data(), text.size()) < 0) ::_exit(3);
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string text;
  char chunk[256];
  ssize_t got;
  while ((got = ::read(pipeFds[0], chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(got));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  return text;
}

TEST(RawIoPort, RefusedRightNamesThePortAndTheCapability) {
  // Not locked down, whatever this machine is: that would be another message.
  const std::string text = withoutCapabilities([] {
    ::setenv("QUELMIX_LOCKDOWN_FILE", "/nonexistent/lockdown", 1);
    RawIoPort port(0x378);
  });
  EXPECT_THAT(text, HasSubstr("0x378"));
  EXPECT_THAT(text, HasSubstr("CAP_SYS_RAWIO"));
}

TEST_F(FakeKernel, BothWaysRefusedGiveBothReasons) {
  const std::string text = withoutCapabilities([this] {
    ::setenv("QUELMIX_LOCKDOWN_FILE", "/nonexistent/lockdown", 1);
    openParallelPort(0x278, PortOpenOptions{proc(), dev()});
  });
  EXPECT_THAT(text, HasSubstr("Cannot open the parallel port at 0x278"));
  EXPECT_THAT(text, HasSubstr(devOf("parport1")));
  EXPECT_THAT(text, HasSubstr("CAP_SYS_RAWIO"));
}

#endif

// Bases in the PC's system range are refused before any back end is tried; a high base (a PCIe
// card) goes on to the back ends. Direct port I/O is off: no test writes to a port.
TEST(OpenParallelPort, BasesInTheSystemRangeAreRefused) {
  ScopedDir proc;
  PortOpenOptions options;
  options.procRoot = proc.path().string();
  options.allowRawIo = false;
  for (const auto& [base, refused] : std::vector<std::pair<std::uint16_t, bool>>{
           {0x0000, true}, {0x0060, true}, {0x00FF, true}, {0x0100, false}, {0x0378, false}, {0xDC00, false}}) {
    try {
      openParallelPort(base, options);
      ADD_FAILURE() << base << ": opened";
    } catch (const PortError& e) {
      EXPECT_EQ(std::string(e.what()).find("belong to the PC's own controllers") != std::string::npos, refused)
          << e.what();
    }
  }
}

TEST(RawIoPort, RegistersBeyondTheIoSpaceAreRefused) { EXPECT_THROW(RawIoPort port(0xFFFE), PortError); }

// Both back ends refuse a port outside the five registers from the base before any access.
TEST(PortRegisters, OnlyTheFiveRegistersFromTheBaseAreParts) {
  for (std::uint16_t port = 0x378; port <= 0x37C; ++port) EXPECT_EQ(registerOffset(port, 0x378), port - 0x378);
  for (std::uint16_t port : {0x377, 0x37D, 0x0, 0xFFFF}) EXPECT_THROW(registerOffset(port, 0x378), PortError) << port;
  try {
    registerOffset(0x37D, 0x378, "/dev/parport0");
    ADD_FAILURE() << "no error";
  } catch (const PortError& e) {
    EXPECT_STREQ(e.what(), "Port 0x37d is not part of the parallel port at 0x378 (/dev/parport0).");
  }
  try {
    registerOffset(0x100, 0x378);
    ADD_FAILURE() << "no error";
  } catch (const PortError& e) {
    EXPECT_STREQ(e.what(), "Port 0x100 is not part of the parallel port at 0x378.");
  }
}

}  // namespace
}  // namespace quelmix::test
