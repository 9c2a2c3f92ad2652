// The README's commands for a newcomer, run as printed: every code block after a
// "<!-- runs-as-written -->" line, one line after another in one bash (a cd or an export holds for
// the lines after it), in a copy of the build's layout as scripts/run.sh leaves it. The copy
// keeps its files beside itself, as a build tree's binary does, and HOME is a scratch folder, so
// nothing here touches the build tree or the developer's files.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <vector>

#include "support/TestFiles.h"

namespace {

using quelmix::test::readFile;
using quelmix::test::writeFile;

constexpr const char* kMarker = "<!-- runs-as-written -->";

struct ReadmeLine {
  QString text;
  int exitStatus = 0;  // 0, or the one its comment gives ("... exit 2")
};

// The lines of the indented code block that follows each marker, in the README's order.
std::vector<ReadmeLine> markedLines(const QString& readme) {
  static const QRegularExpression statedExit(R"(\s#\s.*\bexit (\d+)\b)");
  const QStringList lines = readme.split('\n');
  std::vector<ReadmeLine> found;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (lines[i].trimmed() != kMarker) continue;
    qsizetype j = i + 1;
    while (j < lines.size() && lines[j].trimmed().isEmpty()) ++j;
    for (; j < lines.size() && lines[j].startsWith("    "); ++j) {
      ReadmeLine line{lines[j].mid(4)};
      if (const auto m = statedExit.match(line.text); m.hasMatch()) line.exitStatus = m.captured(1).toInt();
      found.push_back(line);
    }
  }
  return found;
}

QString sha1Of(const QByteArray& bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
}

class Readme : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.isValid());
    clone_ = scratch_.filePath("clone");
    log_ = scratch_.filePath("log");
    ASSERT_TRUE(QDir().mkpath(clone_ + "/build/src") && QDir().mkpath(log_) && QDir().mkpath(home()));
    ASSERT_TRUE(QFile::copy(QUELMIX_BINARY, src("quelmix")));
    env_ = QProcessEnvironment::systemEnvironment();
    for (const QString& name : env_.keys())
      if (name.startsWith("QUELMIX_") || name.startsWith("XDG_")) env_.remove(name);
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env_.remove(name);
    env_.insert("HOME", home());
  }

  QString home() const { return scratch_.filePath("home"); }
  QString src(const QString& name) const { return clone_ + "/build/src/" + name; }

  // What scripts/run.sh ends with: the demonstration, which makes the sample ROMs (with no
  // display it runs on the command line).
  void runDemo() {
    QProcess p;
    p.setProcessEnvironment(env_);
    p.setWorkingDirectory(clone_);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(src("quelmix"), {"--demo"});
    ASSERT_TRUE(p.waitForFinished(120000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  }

  // Runs the lines in one bash from the top of the clone; returns each line's exit status.
  std::vector<int> runLines(const std::vector<ReadmeLine>& lines) {
    QString script = "set -o pipefail\n";
    for (std::size_t i = 0; i < lines.size(); ++i)
      script += QString("{ %1\n} </dev/null >'%2/%3.out' 2>'%2/%3.err'\necho $? >>'%2/status'\n")
                    .arg(lines[i].text, log_)
                    .arg(i);
    writeFile(log_ + "/script.sh", script.toUtf8());
    QProcess bash;
    bash.setProcessEnvironment(env_);
    bash.setWorkingDirectory(clone_);
    bash.start("bash", {log_ + "/script.sh"});
    EXPECT_TRUE(bash.waitForFinished(300000));
    std::vector<int> status;
    for (const QString& s : QString::fromLatin1(readFile(log_ + "/status")).split('\n', Qt::SkipEmptyParts))
      status.push_back(s.toInt());
    return status;
  }

  QByteArray out(std::size_t line) const { return readFile(QString("%1/%2.out").arg(log_).arg(line)); }
  QByteArray err(std::size_t line) const { return readFile(QString("%1/%2.err").arg(log_).arg(line)); }

  QTemporaryDir scratch_;
  QString clone_, log_;
  QProcessEnvironment env_;
};

TEST_F(Readme, CommandsRunAsPrintedWithTheStatedOutcomes) {
  const std::vector<ReadmeLine> lines = markedLines(QString::fromUtf8(readFile(QUELMIX_SOURCE_DIR "/README.md")));
  ASSERT_FALSE(lines.empty()) << "no code block after " << kMarker << " in README.md";
  ASSERT_NO_FATAL_FAILURE(runDemo());
  const std::vector<int> status = runLines(lines);
  ASSERT_EQ(status.size(), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(status[i], lines[i].exitStatus)
        << lines[i].text.toStdString() << "\nstdout: " << out(i).left(2000).toStdString()
        << "\nstderr: " << err(i).toStdString();

  const auto lineWith = [&lines](const char* words) {
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (lines[i].text.contains(words)) return i;
    ADD_FAILURE() << "the README has no line with " << words;
    return lines.size();
  };

  // What the README says the lines do, checked on the files they leave.
  const QByteArray game = readFile(src("game.gb"));
  ASSERT_EQ(game.size(), 65536);
  const QByteArray menu = readFile(src("menu-placeholder.gb"));
  ASSERT_EQ(menu.size(), 32768);
  const struct {
    const char* file;
    QByteArray bytes;
  } files[] = {
      {"copy.gb", readFile(src("sample-roms/Super Puzzle.gb"))},
      {"backup.gb", game},
      {"game.srm", readFile(src("all.sav")).left(8192)},  // the game's 8 KB, bank 0
      {"party.gb", menu + readFile(src("sample-roms/Quelmix Demo.gb")) + game},
      {"one.gb", game},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.file);
    const QByteArray bytes = readFile(src(f.file));
    EXPECT_FALSE(bytes.isEmpty());
    EXPECT_TRUE(bytes == f.bytes) << bytes.size() << " bytes, " << f.bytes.size() << " expected";
  }

  // And on what they print.
  const struct {
    const char* line;
    bool onStdout;
    QByteArray text;
  } prints[] = {
      {"backup - | sha1sum", true, sha1Of(game).toLatin1() + "  -\n"},
      {"--dat sample-roms.dat header game.gb", true, "Matches: Super Puzzle (Sample)\n"},
      {"build sample-roms.gls party.gb", false, "Menu + 2 roms. 128K.\n"},
      {"verify . ", true, "menu-placeholder.gb"},
      {"verify . ", true, "party.gb"},
  };
  for (const auto& p : prints) {
    SCOPED_TRACE(p.line);
    const std::size_t i = lineWith(p.line);
    if (i == lines.size()) continue;
    const QByteArray printed = p.onStdout ? out(i) : err(i);
    EXPECT_TRUE(printed.contains(p.text)) << printed.toStdString();
  }
}

}  // namespace
