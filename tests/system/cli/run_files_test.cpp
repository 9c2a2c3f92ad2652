// The real binary on the files a user's shell hands it: a folder whose name is not UTF-8, a log
// that is where stdout or stdin was redirected, a trace the window would start afresh.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <string>

#include "core/cart/SampleRoms.h"
#include "support/TestFiles.h"
#include "system/cli/RunQuelmix.h"

namespace quelmix::test {
namespace {

struct ShellRun {
  int exitCode = -1;
  QByteArray out, err;
};

// script runs in sh with $0 the binary and $1 the data folder, in folder; the rest of the
// arguments are $2 and on.
ShellRun inShell(const QString& folder, const QString& data, const QString& script, const QStringList& more = {}) {
  QProcess sh;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  env.remove("QT_QPA_PLATFORM");
  env.insert("QUELMIX_SIM_TIMING", "instant");
  sh.setProcessEnvironment(env);
  sh.setWorkingDirectory(folder);
  sh.start("/bin/sh", QStringList{"-c", script, QUELMIX_BINARY, data} + more);
  sh.closeWriteChannel();
  ShellRun run;
  if (!sh.waitForFinished(120000)) return run;
  run.exitCode = sh.exitCode();
  run.out = sh.readAllStandardOutput();
  run.err = sh.readAllStandardError();
  return run;
}

// The folder argument keeps its bytes: scan and verify read the games of "d\xE9" (é in Latin-1),
// which the shell passes as it stands.
TEST(RunFiles, AFolderNamedInBytesIsReadByScanAndVerify) {
  ScopedDir dir;
  const QString top = QString::fromStdString(dir.path().string());
  const QTemporaryDir data;
  ASSERT_FALSE(makeSampleRoms(top + "/sample-roms").isEmpty());
  const QString dat = top + "/sample-roms.dat";
  ASSERT_EQ(
      inShell(top, data.path(), "mkdir \"$(printf 'd\\351')\" && cp sample-roms/*.gb \"$(printf 'd\\351')/\"").exitCode,
      0);
  struct Case {
    QString script;
    int status;
    std::string out;  // what stdout starts with
  } cases[] = {
      {"\"$0\" --data-dir \"$1\" scan \"$(printf 'd\\351')\" | cut -f2 | sort", 0,
       "Big Adventure.gb\nQuelmix Demo.gb\nSuper Puzzle.gb\n"},
      {"\"$0\" --data-dir \"$1\" --dat \"$2\" verify \"$(printf 'd\\351')\"", 0,
       "Big Adventure.gb: Matches: Big Adventure (Sample)\n"},
      {"\"$0\" --data-dir \"$1\" --json scan \"$(printf 'd\\351')\"", 0,
       "{\"cached\":3,\"command\":\"scan\","
       "\"directory\":\"d\xC3\xA9\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script.toStdString());
    const ShellRun run = inShell(top, data.path(), c.script, {dat});
    EXPECT_EQ(run.exitCode, c.status) << run.err.toStdString();
    EXPECT_EQ(run.out.left(qsizetype(c.out.size())).toStdString(), c.out);
    EXPECT_FALSE(run.err.contains("not found")) << run.err.toStdString();
  }
}

// A log or trace must not write into the file the shell redirected stdout to, nor the one stdin
// reads: the data and the messages would be mixed, or the game read would be the log.
TEST(RunFiles, ALogOrTraceOnARedirectedStreamIsRefused) {
  const QTemporaryDir dir, data;
  const QStringList roms = makeSampleRoms(dir.filePath("roms"));
  ASSERT_FALSE(roms.isEmpty());
  const QByteArray game = readFile(roms.first());
  writeFile(dir.filePath("game.gb"), game);
  struct Case {
    QString script;
    QString kept;  // a file that keeps its bytes
    QByteArray bytes;
  } cases[] = {
      {"\"$0\" --data-dir \"$1\" --log out.txt scan roms > out.txt", "out.txt", ""},
      {"\"$0\" --data-dir \"$1\" --port sim --yes --log game.gb flash - < game.gb", "game.gb", game},
      {"\"$0\" --data-dir \"$1\" --port sim --yes --trace game.gb flash - < game.gb", "game.gb", game},
      {"\"$0\" --data-dir \"$1\" --port sim --yes --trace out.gb backup - > out.gb", "out.gb", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script.toStdString());
    const ShellRun run = inShell(dir.path(), data.path(), c.script);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.contains("is the file standard output or standard input was redirected to"))
        << run.err.toStdString();
    EXPECT_EQ(readFile(dir.filePath(c.kept)), c.bytes);
  }
}

// The window starts its trace afresh: an existing trace is not replaced without a terminal to
// ask on, unless --yes.
TEST(RunFiles, TheWindowDoesNotReplaceATraceUnasked) {
  const QTemporaryDir dir, data;
  const QByteArray earlier = "an earlier trace\n";
  writeFile(dir.filePath("wire.txt"), earlier);
  for (const QStringList& words :
       {QStringList{"--trace", dir.filePath("wire.txt"), "-platform", "offscreen"},
        QStringList{"--demo", "--trace", dir.filePath("wire.txt"), "-platform", "offscreen"}}) {
    SCOPED_TRACE(words.join(' ').toStdString());
    QuelmixCall call;
    call.words = QStringList{"--data-dir", data.path()} + words;
    call.waitMs = 30000;  // a refusal comes at once; a window that opened would not end
    const QuelmixRun run = runQuelmix(call);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.contains("Overwrite " + dir.filePath("wire.txt").toUtf8() + "?")) << run.err.toStdString();
    EXPECT_EQ(readFile(dir.filePath("wire.txt")), earlier);
  }
}

}  // namespace
}  // namespace quelmix::test
