#pragma once
// A real X server for tests that need one: where a window takes the keyboard focus back after a
// box, or where another program opens a window of its own. Header-only.
#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <gtest/gtest.h>

namespace quelmix::test {

// Xvfb on a free display, for the object's lifetime. Display() is empty when it did not start.
class OwnXServer {
public:
  OwnXServer() {
    xvfb_.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
    if (!xvfb_.waitForStarted()) return;
    QByteArray number;
    while (!number.contains('\n') && xvfb_.waitForReadyRead(30000)) number += xvfb_.readAllStandardOutput();
    if (number.contains('\n')) display_ = ":" + QString::fromLatin1(number.trimmed());
  }
  ~OwnXServer() {
    if (xvfb_.state() == QProcess::NotRunning) return;
    xvfb_.terminate();
    xvfb_.waitForFinished();
  }
  OwnXServer(const OwnXServer&) = delete;
  OwnXServer& operator=(const OwnXServer&) = delete;

  const QString& display() const { return display_; }

private:
  QProcess xvfb_;
  QString display_;
};

enum class XServerRun { Here, Done, NoServer };

// Runs the current test once more, in a child of this binary whose windows are on an X server
// of its own; the child's failures fail the test. Here: this is the child.
inline XServerRun runTestOnOwnXServer() {
  if (qEnvironmentVariableIsSet("QUELMIX_OWN_X_SERVER")) return XServerRun::Here;
  OwnXServer server;
  if (server.display().isEmpty()) return XServerRun::NoServer;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QUELMIX_OWN_X_SERVER", "1");
  env.insert("DISPLAY", server.display());
  env.insert("QT_QPA_PLATFORM", "xcb");
  QProcess child;
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::ForwardedChannels);
  child.start("/proc/self/exe", {QString("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())});
  EXPECT_TRUE(child.waitForStarted());
  EXPECT_TRUE(child.waitForFinished(5 * 60 * 1000));
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(child.exitCode(), 0) << "the run on the X server failed; its output is above";
  return XServerRun::Done;
}

}  // namespace quelmix::test

// At the start of a test body: the rest of the body runs on an X server of its own.
#define QUELMIX_ON_OWN_X_SERVER()                                                    \
  switch (::quelmix::test::runTestOnOwnXServer()) {                                  \
    case ::quelmix::test::XServerRun::Done:                                          \
      return;                                                                        \
    case ::quelmix::test::XServerRun::NoServer:                                      \
      GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps.sh installs it)"; \
    case ::quelmix::test::XServerRun::Here:                                          \
      break;                                                                         \
  }
