// The program never needs root. A parallel port that the machine refuses (no such port, no
// right to reach it) ends the command with a message that names the port and says what to do,
// exit status 1, and no crash; with the simulator everything works as an ordinary user.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include "support/OrdinaryUser.h"
#include "support/RomBuilder.h"

namespace quelmix {
namespace {

using test::kNobody;

struct Outcome {
  int status = -1;
  bool crashed = false;
  QStringList lines;
};

Outcome Quelmix(const QStringList& args, bool asNobody = false) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  if (asNobody)
    process.setChildProcessModifier(test::BecomeNobody);
  process.start(QUELMIX_BINARY, args);
  process.waitForFinished(60000);
  Outcome run;
  run.crashed = process.exitStatus() != QProcess::NormalExit;
  run.status = process.exitCode();
  const QString out = QString::fromLocal8Bit(process.readAll());
  run.lines = out.split('\n', Qt::SkipEmptyParts);
  return run;
}

bool NobodyCanRun() { return test::NobodyCanRun(QUELMIX_BINARY); }

class Privilege : public ::testing::Test {
protected:
  void SetUp() override {
    data = QDir(dir.path()).filePath("data");
    QDir().mkpath(data);
  }
  // A folder an ordinary user may write: the test runs as root in CI.
  void GiveToNobody() {
    if (geteuid() != 0) return;
    if (!NobodyCanRun()) GTEST_SKIP() << "an ordinary user cannot reach " << QUELMIX_BINARY << " (a folder above it is closed)";
    for (const QString& path : {dir.path(), data})
      ASSERT_EQ(chown(QFile::encodeName(path).constData(), kNobody, kNobody), 0);
  }
  QTemporaryDir dir;
  QString data;
};

TEST_F(Privilege, RefusedPortIsReportedAndTheCommandEnds) {
  for (const QString port : {"0x3bc", "/dev/parport7"}) {
    const Outcome run = Quelmix({"--port", port, "--data-dir", data, "check"});
    EXPECT_FALSE(run.crashed) << port.toStdString();
    EXPECT_EQ(run.status, 1) << port.toStdString();
    ASSERT_GE(run.lines.size(), 2) << run.lines.join("\n").toStdString();
    // The reason names the port and the way out; the pane's own line comes last.
    EXPECT_TRUE(run.lines[0].contains(port)) << run.lines[0].toStdString();
    EXPECT_TRUE(run.lines[0].contains("load") || run.lines[0].contains("group lp") || run.lines[0].contains("CAP_SYS_RAWIO"))
        << run.lines[0].toStdString();
    EXPECT_EQ(run.lines.last(), "GBExchanger Not Found.");
  }
}

TEST_F(Privilege, OrdinaryUserWorksTheSimulatedCard) {
  if (geteuid() != 0) GTEST_SKIP() << "already an ordinary user: every other test shows it";
  GiveToNobody();
  if (IsSkipped()) return;
  const QString game = test::RomBuilder().Title("NOBODY").RomSizeCode(1).Write(dir.path(), "game.gb");
  const QString backup = QDir(dir.path()).filePath("backup.gb");
  const Outcome flash = Quelmix({"--port", "sim", "--data-dir", data, "flash", game}, true);
  EXPECT_EQ(flash.status, 0) << flash.lines.join("\n").toStdString();
  EXPECT_TRUE(flash.lines.contains("Flashed rom from " + game + ".")) << flash.lines.join("\n").toStdString();
  const Outcome back = Quelmix({"--port", "sim", "--data-dir", data, "backup", backup}, true);
  EXPECT_EQ(back.status, 0) << back.lines.join("\n").toStdString();
  EXPECT_TRUE(test::RomBuilder::ReadAll(backup) == test::RomBuilder::ReadAll(game));
}

TEST_F(Privilege, OrdinaryUserIsRefusedTheRealPortClearly) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become an ordinary user";
  GiveToNobody();
  if (IsSkipped()) return;
  const Outcome run = Quelmix({"--port", "0x378", "--data-dir", data, "check"}, true);
  EXPECT_FALSE(run.crashed);
  EXPECT_EQ(run.status, 1);
  ASSERT_GE(run.lines.size(), 2) << run.lines.join("\n").toStdString();
  EXPECT_TRUE(run.lines[0].contains("0x378")) << run.lines[0].toStdString();
  EXPECT_EQ(run.lines.last(), "GBExchanger Not Found.");
}

}  // namespace
}  // namespace quelmix
