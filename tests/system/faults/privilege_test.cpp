// The program never needs root. A parallel port that the machine refuses (no such port, no
// right to reach it) ends the command with a message that names the port and says what to do
// as its last line, exit status 1, and no crash; with the simulator everything works as an
// ordinary user.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include "support/OrdinaryUser.h"
#include "support/RomBuilder.h"
#include "support/TestFiles.h"

namespace quelmix {
namespace {

using test::kNobody;

struct Outcome {
  int status = -1;
  bool crashed = false;
  QStringList lines;
};

Outcome quelmix(const QStringList& args, bool asNobody = false) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  if (asNobody) process.setChildProcessModifier(test::becomeNobody);
  process.start(QUELMIX_BINARY, args);
  process.waitForFinished(60000);
  Outcome run;
  run.crashed = process.exitStatus() != QProcess::NormalExit;
  run.status = process.exitCode();
  const QString out = QString::fromLocal8Bit(process.readAll());
  run.lines = out.split('\n', Qt::SkipEmptyParts);
  return run;
}

bool nobodyCanRun() { return test::nobodyCanRun(QUELMIX_BINARY); }

class Privilege : public ::testing::Test {
protected:
  void SetUp() override {
    data = QDir(dir.path()).filePath("data");
    QDir().mkpath(data);
  }
  // A folder an ordinary user may write: the test runs as root in CI.
  void giveToNobody() {
    if (geteuid() != 0) return;
    if (!nobodyCanRun())
      GTEST_SKIP() << "an ordinary user cannot reach " << QUELMIX_BINARY << " (a folder above it is closed)";
    for (const QString& path : {dir.path(), data})
      ASSERT_EQ(chown(QFile::encodeName(path).constData(), kNobody, kNobody), 0);
  }
  QTemporaryDir dir;
  QString data;
};

TEST_F(Privilege, RefusedPortIsReportedAndTheCommandEnds) {
  for (const QString port : {"0x3bc", "/dev/parport7"}) {
    const Outcome run = quelmix({"--port", port, "--data-dir", data, "check"});
    EXPECT_FALSE(run.crashed) << port.toStdString();
    EXPECT_EQ(run.status, 1) << port.toStdString();
    // The reason names the port and the way out, and it is the last line: no general line
    // after it hides it.
    ASSERT_EQ(run.lines.size(), 1) << run.lines.join("\n").toStdString();
    EXPECT_TRUE(run.lines[0].contains(port)) << run.lines[0].toStdString();
    EXPECT_TRUE(run.lines[0].contains("load") || run.lines[0].contains("group lp") ||
                run.lines[0].contains("CAP_SYS_RAWIO"))
        << run.lines[0].toStdString();
  }
}

TEST_F(Privilege, OrdinaryUserWorksTheSimulatedCard) {
  if (geteuid() != 0) GTEST_SKIP() << "already an ordinary user: every other test shows it";
  giveToNobody();
  if (IsSkipped()) return;
  const QString game = test::RomBuilder().title("NOBODY").romSizeCode(1).write(dir.path(), "game.gb");
  const QString backup = QDir(dir.path()).filePath("backup.gb");
  const Outcome flash = quelmix({"--port", "sim", "--data-dir", data, "flash", game}, true);
  EXPECT_EQ(flash.status, 0) << flash.lines.join("\n").toStdString();
  EXPECT_TRUE(flash.lines.contains("Flashed rom from " + game + ".")) << flash.lines.join("\n").toStdString();
  const Outcome back = quelmix({"--port", "sim", "--data-dir", data, "backup", backup}, true);
  EXPECT_EQ(back.status, 0) << back.lines.join("\n").toStdString();
  EXPECT_TRUE(test::RomBuilder::readAll(backup) == test::RomBuilder::readAll(game));
}

TEST_F(Privilege, OrdinaryUserIsRefusedTheRealPortClearly) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become an ordinary user";
  giveToNobody();
  if (IsSkipped()) return;
  const Outcome run = quelmix({"--port", "0x378", "--data-dir", data, "check"}, true);
  EXPECT_FALSE(run.crashed);
  EXPECT_EQ(run.status, 1);
  ASSERT_EQ(run.lines.size(), 1) << run.lines.join("\n").toStdString();
  EXPECT_TRUE(run.lines[0].contains("0x378")) << run.lines[0].toStdString();
}

// Permissions as a plain create-and-replace: a file the user may not write is refused with the
// command's own line and the reason, and keeps its bytes; a writable file in a folder the user may not write is
// written (in place, as no temporary can be made beside it).
TEST_F(Privilege, OrdinaryUserFilesKeepTheirPermissions) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become an ordinary user";
  giveToNobody();
  if (IsSkipped()) return;
  const QString game = test::RomBuilder().title("KEEPER").romSizeCode(1).write(dir.path(), "game.gb");
  ASSERT_EQ(quelmix({"--port", "sim", "--data-dir", data, "flash", game}, true).status, 0);
  const QString closed = QDir(dir.path()).filePath("closed");  // root's, others may only enter
  ASSERT_TRUE(QDir().mkdir(closed));
  const QByteArray earlier = "the user's earlier file";
  struct Row {
    QStringList command;  // the target comes last
    QString target;
    int mode;
    QString refusal;  // empty: written
  };
  const QString keepGb = QDir(dir.path()).filePath("keep.gb"), keepSav = QDir(dir.path()).filePath("keep.sav");
  const QString openGb = QDir(closed).filePath("open.gb"), openSav = QDir(closed).filePath("open.sav");
  for (const Row& row :
       {Row{{"backup"}, keepGb, 0444, "Could not create file " + keepGb + ": Permission denied"},
        Row{{"sram", "save"}, keepSav, 0444, "Could not create file " + keepSav + ": Permission denied"},
        Row{{"backup"}, openGb, 0666, ""}, Row{{"sram", "save"}, openSav, 0666, ""}}) {
    const std::string what = (row.command.join(" ") + " " + row.target).toStdString();
    test::writeFile(row.target, earlier);
    ASSERT_EQ(::chmod(QFile::encodeName(row.target).constData(), mode_t(row.mode)), 0) << what;
    const Outcome run = quelmix(
        QStringList{"--port", "sim", "--yes", "--data-dir", data} + row.command + QStringList{row.target}, true);
    const QByteArray now = test::RomBuilder::readAll(row.target);
    if (row.refusal.isEmpty()) {
      EXPECT_EQ(run.status, 0) << what << "\n" << run.lines.join("\n").toStdString();
      if (row.command[0] == "backup")
        EXPECT_TRUE(now == test::RomBuilder::readAll(game)) << what;
      else
        EXPECT_EQ(now.size(), 128 * 1024) << what;
    } else {
      EXPECT_EQ(run.status, 1) << what;
      EXPECT_TRUE(run.lines.contains(row.refusal)) << what << "\n" << run.lines.join("\n").toStdString();
      EXPECT_EQ(now, earlier) << what;
    }
    const QStringList hidden = QDir(QFileInfo(row.target).absolutePath())
                                   .entryList(QDir::Files | QDir::Hidden)
                                   .filter(QRegularExpression("^\\."));
    EXPECT_TRUE(hidden.isEmpty()) << what << ": left beside it: " << hidden.join(", ").toStdString();
  }
}

}  // namespace
}  // namespace quelmix
