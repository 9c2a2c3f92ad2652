#pragma once
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

#include "link/MessageColours.h"
#include "core/common/SharedOptions.h"
#include "support/ScriptedDialogs.h"
#include "support/TestFiles.h"

namespace quelmix::testing {

using test::ScriptedDialogs;
using test::writeFile;

// Waits for done() while the event loop runs, a bounded number of short rounds.
inline bool waitFor(const std::function<bool()>& done, int rounds = 2000) {
  for (int i = 0; i < rounds && !done(); ++i) {
    QEventLoop loop;
    QTimer::singleShot(5, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return done();
}

// An emulator stand-in: a script that writes the arguments it was started with (NUL-separated)
// into a record file of its own, whole, and nothing else.
class EmulatorTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    QDir(dir_.path()).mkdir("calls");
    QDir(dir_.path()).mkdir("roms");
    emulator_ = path("emulator.sh");
    writeFile(emulator_, "#!/bin/sh\nd='" + path("calls").toUtf8() +
                             "'\nprintf '%s\\0' \"$@\" > \"$d/rec.$$.part\" && mv \"$d/rec.$$.part\" \"$d/rec.$$\"\n");
    QFile::setPermissions(emulator_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    saved_ = options();
    cwd_ = QDir::currentPath();
    options().emulatorFileName = emulator_;
    options().emulatorIncludeQuotes = true;
  }
  void TearDown() override {
    options() = saved_;
    QDir::setCurrent(cwd_);  // tests run emulators from inside the temporary folder
  }

  QString path(const QString& name) const { return dir_.filePath(name); }
  QString romFile(const QString& name) { return writeFile(path("roms/" + name), QByteArray(32768, '\0')); }
  // The finished records (a start still writing has only its .part file).
  QStringList records() const {
    QStringList done;
    for (const QString& name : QDir(path("calls")).entryList({"rec.*"}, QDir::Files))
      if (!name.endsWith(".part")) done << name;
    return done;
  }
  // Every start's arguments, once count starts have been recorded.
  std::vector<QStringList> waitForCalls(int count) {
    EXPECT_TRUE(waitFor([&] { return records().size() >= count; }))
        << "the stand-in emulator was started " << records().size() << " times, not " << count;
    std::vector<QStringList> calls;
    for (const QString& rec : records()) {
      QFile f(path("calls/" + rec));
      if (!f.open(QIODevice::ReadOnly)) continue;
      QStringList args;
      for (const QByteArray& a : f.readAll().split('\0')) args << QString::fromUtf8(a);
      args.removeLast();  // after the last NUL
      calls.push_back(args);
    }
    return calls;
  }

  QTemporaryDir dir_;
  QString emulator_;
  SharedOptions saved_;
  QString cwd_;
  ScriptedDialogs dialogs_;
};

}  // namespace quelmix::testing
