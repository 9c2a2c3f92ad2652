#pragma once
// The real program run in a folder of its own, on the built-in simulator or with the parallel
// port stand-in (standin/FakeParport.cpp) preloaded.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QStringList>
#include <string>

#include "support/TestFiles.h"

namespace quelmix::test {

struct Outcome {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// One place where the program runs: a working folder with its own data folder, card and traces.
class Bench {
public:
  explicit Bench(const QString& root) : dir_(root) { QDir().mkpath(root); }

  QString path(const QString& name) const { return QDir(dir_).filePath(name); }
  std::string read(const QString& name) const { return readFile(path(name)).toStdString(); }

  // The program with the stand-in loaded (port words such as "/dev/parportFAKE"), or without it
  // ("sim"); env adds to the stand-in's settings. The kernel files the back ends read are this
  // folder's: ioports and lockdown (none unless a test writes them) and proc/.
  Outcome quelmix(const QStringList& portWords, const QStringList& command, const QStringList& env = {}) const {
    QProcess p;
    start(p, portWords, command, env);
    return finish(p);
  }

  // The same, started and left running: a test that acts while it runs ends it with Finish.
  void start(QProcess& p, const QStringList& portWords, const QStringList& command, const QStringList& env = {}) const {
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) e.remove(name);
    e.insert("QUELMIX_SIM_TIMING", "instant");
    const bool standIn = portWords.value(1) != "sim";
    if (standIn) {
      e.insert("LD_PRELOAD", QUELMIX_FAKEPARPORT);
      e.insert("ASAN_OPTIONS", "verify_asan_link_order=0");
      e.insert("QUELMIX_FAKEPP_CARD", path("card"));
      e.insert("QUELMIX_FAKEPP_TRACE", path("wire.txt"));
      e.insert("QUELMIX_PARPORT_PROC", path("proc"));
      e.insert("QUELMIX_IOPORTS_FILE", path("ioports"));
      e.insert("QUELMIX_LOCKDOWN_FILE", path("lockdown"));
    }
    for (const QString& setting : env) e.insert(setting.section('=', 0, 0), setting.section('=', 1));
    args_ = QStringList{"--data-dir", path("data"), "--trace", path("trace.txt"), "--yes"};
    if (!standIn) args_ << "--card" << path("card");
    args_ << portWords << command;
    p.setProcessEnvironment(e);
    p.setWorkingDirectory(dir_);
    p.start(QUELMIX_BINARY, args_);
  }

  Outcome finish(QProcess& p) const {
    Outcome run;
    if (!p.waitForFinished(240000)) {
      p.kill();
      p.waitForFinished();
      ADD_FAILURE() << "quelmix " << args_.join(' ').toStdString() << " did not finish";
    }
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = p.readAllStandardOutput().toStdString();
    run.err = p.readAllStandardError().toStdString();
    return run;
  }

private:
  QString dir_;
  mutable QStringList args_;
};

}  // namespace quelmix::test
