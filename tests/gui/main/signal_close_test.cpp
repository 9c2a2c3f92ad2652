// The real window ended by a signal (a logout, a service manager, a terminal) while its files
// cannot be written: it ends by itself, with no box waiting for a click, and says what it could
// not save on stderr and in the message history.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>

#include "support/RomBuilder.h"
#include "support/TestFiles.h"

namespace quelmix {
namespace {

constexpr int kDeadlineMs = 30000;  // far more than a close takes

class SignalClose : public ::testing::TestWithParam<int> {};

TEST_P(SignalClose, EndsWithoutABoxAndSaysWhatItCouldNotSave) {
  QTemporaryDir home;
  const QString data = QDir(home.path()).filePath("data"), roms = QDir(home.path()).filePath("roms");
  const QString messages = QDir(home.path()).filePath("messages.log");
  ASSERT_TRUE(QDir().mkpath(data) && QDir().mkpath(roms));
  test::RomBuilder().title("UNSAVED").write(roms, "game.gb");
  test::writeFile(QDir(data).filePath("Quelmix.ini"), ("[DIRECTORY]\nCurrentDir=" + roms + "\n").toUtf8());

  QProcess window;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QUELMIX_MESSAGE_LOG", messages);
  window.setProcessEnvironment(env);
  window.start(QUELMIX_BINARY, {"--data-dir", data, "--port", "sim"});
  ASSERT_TRUE(window.waitForStarted());
  // The start has read the folder: a new game the cache would write.
  while (!test::readFile(messages).contains("Ready.") && window.state() == QProcess::Running)
    window.waitForReadyRead(100);
  ASSERT_TRUE(test::readFile(messages).contains("Ready.")) << window.readAllStandardError().toStdString();

  // The data folder goes away under the window, and a file stands in its place: nothing can be
  // written there, not even by root.
  ASSERT_TRUE(QDir().rename(data, data + ".moved"));
  test::writeFile(data, "not a folder");

  ::kill(pid_t(window.processId()), GetParam());
  ASSERT_TRUE(window.waitForFinished(kDeadlineMs)) << "the window waits for someone to click";
  EXPECT_EQ(window.exitStatus(), QProcess::NormalExit);
  const QString err = QString::fromUtf8(window.readAllStandardError());
  EXPECT_TRUE(err.contains("Could not write settings to " + data + "/Quelmix.ini")) << err.toStdString();
  EXPECT_TRUE(err.contains("Cannot write " + data + "/gbcache.ini")) << err.toStdString();
  EXPECT_EQ(err.count("Could not write settings"), 1) << err.toStdString();
  const QByteArray history = test::readFile(messages);
  EXPECT_TRUE(history.contains("Could not write settings to")) << history.toStdString();
  EXPECT_TRUE(history.contains("gbcache.ini")) << history.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Signals, SignalClose, ::testing::Values(SIGTERM, SIGHUP, SIGINT), [](const ::testing::TestParamInfo<int>& info) {
      return std::string(info.param == SIGTERM ? "Term" : info.param == SIGHUP ? "Hangup" : "Interrupt");
    });

}  // namespace
}  // namespace quelmix
