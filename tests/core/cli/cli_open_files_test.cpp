// How the real binary reads a command line without a command: ROM files and Qt's own options
// start the window; a first word that is a command stays the command, and anything else is a
// usage error. Run without a display, so that a window start shows itself by the line it prints
// instead of opening.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include "support/RomBuilder.h"

namespace quelmix {
namespace {

constexpr char kNoDisplay[] = "No display found; showing the command line instead.";

struct Outcome {
  int status = -1;
  QString out;
  QString err;
};

Outcome runWithoutDisplay(const QString& folder, const QStringList& words) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
  QProcess p;
  p.setProcessEnvironment(env);
  p.setWorkingDirectory(folder);
  p.start(QUELMIX_BINARY, QStringList{"--data-dir", QDir(folder).filePath("data")} + words);
  Outcome run;
  if (!p.waitForFinished(60000)) {
    p.kill();
    p.waitForFinished();
    return run;
  }
  run.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  run.out = QString::fromLocal8Bit(p.readAllStandardOutput());
  run.err = QString::fromLocal8Bit(p.readAllStandardError());
  return run;
}

TEST(CliOpenFiles, CommandsFilesAndQtOptions) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_FALSE(test::RomBuilder().title("GAME").write(dir.path(), "game.gb").isEmpty());
  ASSERT_FALSE(test::RomBuilder().title("OTHER").write(dir.path(), "other.gbc").isEmpty());
  // A file named like a command: the command wins, ./header is the file.
  ASSERT_FALSE(test::RomBuilder().title("HEADER").write(dir.path(), "header").isEmpty());
  ASSERT_TRUE(QDir(dir.path()).mkpath("folder"));
  struct Case {
    QStringList words;
    bool window;      // the window would start: the no-display line and the help, status 2
    const char* err;  // the usage error otherwise; nullptr: a command ran and succeeded
  };
  const Case cases[] = {
      {{"game.gb"}, true, nullptr},
      {{"game.gb", "other.gbc"}, true, nullptr},
      {{"./header"}, true, nullptr},
      {{"-style", "fusion", "game.gb"}, true, nullptr},
      {{"game.gb", "-style=fusion", "--reverse"}, true, nullptr},
      {{"--port", "sim", "-stylesheet", "missing.qss", "game.gb"}, true, nullptr},
      {{"-reverse", "--", "game.gb"}, true, nullptr},
      {{"-style", "fusion"}, true, nullptr},
      {{"header", "game.gb"}, false, nullptr},
      {{"missing.gb"}, false, "quelmix: unknown command missing.gb\nTry 'quelmix --help'.\n"},
      {{"folder"}, false, "quelmix: unknown command folder\nTry 'quelmix --help'.\n"},
      {{"game.gb", "missing.gb"}, false, "quelmix: no such file: missing.gb\nTry 'quelmix --help'.\n"},
      {{"game.gb", "folder"}, false, "quelmix: not a file: folder\nTry 'quelmix --help'.\n"},
      {{"game.gb", "-x"}, false, "quelmix: unknown option -x\nTry 'quelmix --help'.\n"},
      {{"-x", "game.gb"}, false, "quelmix: unknown option -x\nTry 'quelmix --help'.\n"},
      // Qt's options are the window's: before a command they are no option of the command line.
      {{"-style", "fusion", "header", "game.gb"}, false, "quelmix: unknown option -style\nTry 'quelmix --help'.\n"},
      {{"game.gb", "-style"}, false, "quelmix: -style needs a value\nTry 'quelmix --help'.\n"},
      {{"-style=", "game.gb"}, false, "quelmix: unknown option -style\nTry 'quelmix --help'.\n"},
  };
  for (const Case& c : cases) {
    const std::string line = c.words.join(' ').toStdString();
    const Outcome run = runWithoutDisplay(dir.path(), c.words);
    if (c.window) {
      EXPECT_EQ(run.status, 2) << line;
      EXPECT_TRUE(run.err.startsWith(kNoDisplay)) << line << "\n" << run.err.left(200).toStdString();
      EXPECT_EQ(run.out, "") << line;
    } else if (c.err) {
      EXPECT_EQ(run.status, 2) << line;
      EXPECT_EQ(run.err.toStdString(), c.err) << line;
      EXPECT_EQ(run.out, "") << line;
    } else {
      EXPECT_EQ(run.status, 0) << line << "\n" << run.err.toStdString();
      EXPECT_TRUE(run.out.contains("GAME")) << line << "\n" << run.out.toStdString();
    }
  }
}

}  // namespace
}  // namespace quelmix
