// Options > Windows NT Patch on Linux: with it ticked, a check through the menu reaches the port
// registers directly before ppdev; without it ppdev comes first. Both back ends are open here
// (the stand-in answers ppdev and the port instructions), and the wire tells them apart: only
// direct I/O passes the link's write to the status register, which ppdev cannot make.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include "app/UfrmMain.h"
#include "cart/UfrmExchangerTalk.h"
#include "common/SharedOptions.h"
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
  TfrmMain window;
  window.show();
  QCoreApplication::processEvents();
  auto click = [&](const char* name) {
    QAction* action = window.findChild<QAction*>(name);
    ASSERT_NE(action, nullptr) << name;
    action->trigger();
  };
  click("LPT1");
  if (qgetenv("QUELMIX_NT_PATCH_CHILD") == "on") click("WindowsNTPatch1");
  click("CheckForGBExchanger1");
  ASSERT_TRUE(window.frmExchangerTalk->WaitIdle(60000));
  EXPECT_TRUE(answers.Errors().isEmpty()) << answers.Errors().join('|').toStdString();
}

TEST(NtPatch, TickedMeansDirectPortIoFirst) {
  for (const char* patch : {"off", "on"}) {
    SCOPED_TRACE(patch);
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("proc/parport0"));
    WriteFile(dir.filePath("proc/parport0/base-addr"), "888\t1912\n");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUELMIX_NT_PATCH_CHILD", patch);
    env.insert("LD_PRELOAD", QUELMIX_FAKEPARPORT);
    env.insert("ASAN_OPTIONS", "verify_asan_link_order=0");
    env.insert("QUELMIX_PARPORT_PROC", dir.filePath("proc"));
    env.insert("QUELMIX_FAKEPP_DEVICE", "/dev/parport0");
    env.insert("QUELMIX_FAKEPP_CARD", dir.filePath("card"));
    env.insert("QUELMIX_FAKEPP_TRACE", dir.filePath("wire.txt"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=NtPatchChild.*"});
    ASSERT_TRUE(child.waitForFinished(120000));
    const std::string out = child.readAllStandardOutput().toStdString();
    EXPECT_EQ(child.exitCode(), 0) << out;
    EXPECT_THAT(out, HasSubstr("[       OK ] NtPatchChild.CheckThroughTheMenu"));
    const std::string wire = ReadFile(dir.filePath("wire.txt")).toStdString();
    ASSERT_THAT(wire, HasSubstr("out 0x37b 0x02\n")) << "the check did not reach the stand-in";
    EXPECT_THAT(wire, Not(HasSubstr("violation:")));
    if (std::string(patch) == "on")
      EXPECT_TRUE(wire.find("out 0x379 0x01\n") != std::string::npos) << "direct port I/O was not used first";
    else
      EXPECT_TRUE(wire.find("out 0x379 ") == std::string::npos) << "ppdev was not used first";
  }
}

}  // namespace
}  // namespace quelmix::test
