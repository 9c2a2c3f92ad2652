// The window's port options on Linux, a check through the menu each time. Windows NT Patch
// ticked: the port registers directly before ppdev; unticked: ppdev first. Both back ends are
// open here (the stand-in answers ppdev and the port instructions), and the wire tells them
// apart: only direct I/O passes the link's write to the status register, which ppdev cannot
// make. And a port from the kernel's list picked in the Port menu is driven at its own base.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QAction>
#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include "gui/main/MainWindow.h"
#include "gui/panes/CartridgePane.h"
#include "core/common/SharedOptions.h"
#include "support/ScriptedDialogs.h"
#include "support/TestFiles.h"

namespace quelmix::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Runs inside a copy of this test program that has the stand-in preloaded (see below).
TEST(NtPatchChild, CheckThroughTheMenu) {
  if (qgetenv("QUELMIX_NT_PATCH_CHILD").isEmpty()) GTEST_SKIP() << "only in the child with the stand-in";
  ScriptedDialogs answers;
  MainWindow window;
  window.show();
  QCoreApplication::processEvents();
  auto click = [&](const char* name) {
    QAction* action = window.findChild<QAction*>(name);
    ASSERT_NE(action, nullptr) << name;
    action->trigger();
  };
  const QByteArray mode = qgetenv("QUELMIX_NT_PATCH_CHILD");
  click(mode == "pcie" ? "Parport1" : "LPT1");
  if (mode == "on") click("WindowsNTPatch1");
  click("CheckForGBExchanger1");
  ASSERT_TRUE(window.cartridgePane->waitIdle(60000));
  EXPECT_TRUE(answers.errors().isEmpty()) << answers.errors().join('|').toStdString();
  // Between operations the port is free for other programs.
  auto held = reinterpret_cast<int (*)()>(::dlsym(RTLD_DEFAULT, "quelmix_fakepp_held"));
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held(), 0) << "the port is still held after the check";
}

struct ChildRun {
  int exitCode = -1;
  std::string out;
  std::string wire;
};

// The menu test above in a copy of this program with the stand-in preloaded, behind the ppdev
// device named and at the same time the direct port I/O of the base given.
ChildRun runChild(const char* mode, const char* device, const char* base, const char* portKind = "epp") {
  QTemporaryDir dir;
  for (const auto& [name, address] : {std::pair{"parport0", "888\t1912\n"}, std::pair{"parport1", "56320\t0\n"}}) {
    QDir().mkpath(dir.filePath(QString("proc/") + name));
    writeFile(dir.filePath(QString("proc/") + name + "/base-addr"), address);
  }
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QUELMIX_NT_PATCH_CHILD", mode);
  env.insert("LD_PRELOAD", QUELMIX_FAKEPARPORT);
  env.insert("ASAN_OPTIONS", "verify_asan_link_order=0");
  env.insert("QUELMIX_PARPORT_PROC", dir.filePath("proc"));
  env.insert("QUELMIX_FAKEPP_DEVICE", device);
  env.insert("QUELMIX_FAKEPP_BASE", base);
  env.insert("QUELMIX_FAKEPP_CARD", dir.filePath("card"));
  env.insert("QUELMIX_FAKEPP_TRACE", dir.filePath("wire.txt"));
  env.insert("QUELMIX_FAKEPP_PORT", portKind);
  env.insert("QUELMIX_IOPORTS_FILE", dir.filePath("ioports"));
  env.insert("QUELMIX_LOCKDOWN_FILE", dir.filePath("lockdown"));
  QProcess child;
  child.setProcessEnvironment(env);
  child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=NtPatchChild.*"});
  ChildRun run;
  if (!child.waitForFinished(120000)) return run;
  run.exitCode = child.exitCode();
  run.out = child.readAllStandardOutput().toStdString();
  run.wire = readFile(dir.filePath("wire.txt")).toStdString();
  return run;
}

// On a port with an ECR, direct I/O sets it to EPP on the operation's thread and puts it back
// there (ioperm is the thread's: the stand-in ends the program otherwise).
TEST(NtPatch, TickedMeansDirectPortIoFirst) {
  for (const auto& [patch, kind] : {std::pair{"off", "epp"}, std::pair{"on", "epp"}, std::pair{"on", "ecp-epp"}}) {
    SCOPED_TRACE(std::string(patch) + " " + kind);
    const ChildRun run = runChild(patch, "/dev/parport0", "0x378", kind);
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_THAT(run.out, HasSubstr("[       OK ] NtPatchChild.CheckThroughTheMenu"));
    const std::string& wire = run.wire;
    ASSERT_THAT(wire, HasSubstr("out 0x37b 0x02\n")) << "the check did not reach the stand-in";
    EXPECT_THAT(wire, Not(HasSubstr("violation:")));
    if (std::string(patch) == "on")
      EXPECT_TRUE(wire.find("out 0x379 0x01\n") != std::string::npos) << "direct port I/O was not used first";
    else
      EXPECT_TRUE(wire.find("out 0x379 ") == std::string::npos) << "ppdev was not used first";
  }
}

// A port the kernel lists beyond LPT1 and LPT2, picked in the Port menu, is driven through its
// own ppdev device, addressed at its own base.
TEST(NtPatch, APcieCardPickedInTheMenuIsDrivenThroughItsDevice) {
  const ChildRun run = runChild("pcie", "/dev/parport1", "0xdc00");
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_THAT(run.out, HasSubstr("[       OK ] NtPatchChild.CheckThroughTheMenu"));
  EXPECT_THAT(run.wire, HasSubstr("out 0xdc03 0x02\n"));
  EXPECT_THAT(run.wire, HasSubstr("in 0xdc04 0x12\n")) << "the programmer did not answer there";
  EXPECT_TRUE(run.wire.find("out 0xdc01 ") == std::string::npos) << "not through ppdev";
  EXPECT_THAT(run.wire, Not(HasSubstr("violation:")));
}

}  // namespace
}  // namespace quelmix::test
