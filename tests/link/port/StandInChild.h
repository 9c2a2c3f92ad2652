#pragma once
// Tests that call the device and the port instructions themselves, in a copy of this test program
// with the stand-in preloaded: each child test runs only there, and its parent test runs it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <string>

namespace quelmix::test {

inline bool inStandInChild() { return !qgetenv("QUELMIX_STANDIN_CHILD").isEmpty(); }

#define STANDIN_CHILD_ONLY() \
  if (!inStandInChild()) GTEST_SKIP() << "only in the child with the stand-in"

// Runs the child test named (Suite.Name) with the stand-in's settings env; the folder holds its
// card, wire and stats. Fails the calling test unless the child passed.
inline std::string runStandInChild(const QString& test, const QString& dir, const QStringList& env = {}) {
  QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
  e.insert("QUELMIX_STANDIN_CHILD", "1");
  e.insert("LD_PRELOAD", QUELMIX_FAKEPARPORT);
  e.insert("ASAN_OPTIONS", "verify_asan_link_order=0");
  e.insert("QUELMIX_SIM_TIMING", "instant");
  e.insert("QUELMIX_FAKEPP_CARD", QDir(dir).filePath("card"));
  e.insert("QUELMIX_FAKEPP_TRACE", QDir(dir).filePath("wire.txt"));
  e.insert("QUELMIX_FAKEPP_STATS", QDir(dir).filePath("stats.txt"));
  e.insert("QUELMIX_PARPORT_PROC", QDir(dir).filePath("proc"));
  e.insert("QUELMIX_IOPORTS_FILE", QDir(dir).filePath("ioports"));
  e.insert("QUELMIX_LOCKDOWN_FILE", QDir(dir).filePath("lockdown"));
  e.insert("STANDIN_DIR", dir);
  for (const QString& setting : env) e.insert(setting.section('=', 0, 0), setting.section('=', 1));
  QProcess child;
  child.setProcessEnvironment(e);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=" + test});
  if (!child.waitForFinished(120000)) {
    child.kill();
    child.waitForFinished();
    ADD_FAILURE() << test.toStdString() << " did not finish";
  }
  const std::string out = child.readAll().toStdString();
  EXPECT_TRUE(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
              out.find("[  PASSED  ] 1 test.") != std::string::npos)
      << test.toStdString() << " in the stand-in:\n"
      << out;
  return out;
}

}  // namespace quelmix::test
