// A real emulator from the distribution (mGBA's SDL front end), started through the pane on a
// ROM whose name has blanks, on an X server of the test's own: what the kernel holds as its
// command line is what the emulator got.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <csignal>
#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>

#include "core/cart/SampleRoms.h"
#include "support/EmulatorFixture.h"
#include "gui/panes/EmulatorPane.h"
#include "support/OwnXServer.h"

namespace quelmix::testing {
namespace {

using Messages = std::vector<std::pair<MessageColour, QString>>;

// The children of this process that run program (once they have become it).
std::vector<pid_t> childrenRunning(const QString& program) {
  std::vector<pid_t> found;
  for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
    bool number = false;
    const pid_t pid = entry.toInt(&number);
    if (!number) continue;
    const QString stat = QString::fromLatin1(test::readFile("/proc/" + entry + "/stat"));
    const QStringList fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');  // the name may hold blanks
    if (fields.size() < 2 || fields[1].toInt() != ::getpid()) continue;
    if (QFileInfo("/proc/" + entry + "/exe").canonicalFilePath() == program) found.push_back(pid);
  }
  return found;
}

QStringList commandLine(pid_t pid) {
  QStringList args;
  for (const QByteArray& a : test::readFile(QString("/proc/%1/cmdline").arg(pid)).split('\0'))
    args << QString::fromUtf8(a);
  if (!args.isEmpty()) args.removeLast();  // after the last NUL
  return args;
}

class RealEmulator : public EmulatorTest {
protected:
  void SetUp() override {
    EmulatorTest::SetUp();
    mgba_ = QStandardPaths::findExecutable("mgba", {"/usr/games", "/usr/bin", "/usr/local/bin"});
    if (mgba_.isEmpty()) GTEST_SKIP() << "mGBA is not installed (scripts/install-deps.sh installs mgba-sdl)";
    mgba_ = QFileInfo(mgba_).canonicalFilePath();
    if (server_.display().isEmpty()) GTEST_SKIP() << "Xvfb is not installed";
    for (const char* name : {"DISPLAY", "SDL_AUDIODRIVER"})
      saved_.push_back({name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt});
    qputenv("DISPLAY", server_.display().toLocal8Bit());
    qputenv("SDL_AUDIODRIVER", "dummy");
    options().emulatorFileName = mgba_;
    pane_.onStatusMessage = [this](MessageColour c, const QString& t) { messages_.push_back({c, t}); };
  }
  void TearDown() override {
    if (!mgba_.isEmpty())
      for (const pid_t pid : childrenRunning(mgba_)) ::kill(pid, SIGTERM);  // left by a failed check
    for (const auto& [name, value] : saved_) value ? qputenv(name, *value) : qunsetenv(name);
    EmulatorTest::TearDown();
  }

  QString mgba_;
  test::OwnXServer server_;
  std::vector<std::pair<const char*, std::optional<QByteArray>>> saved_;
  Messages messages_;
  EmulatorPane pane_;
};

TEST_F(RealEmulator, GetsTheRomPathWithBlanksAsOneArgument) {
  const QStringList samples = makeSampleRoms(path("sample roms"));
  const auto puzzle =
      std::find_if(samples.begin(), samples.end(), [](const QString& s) { return s.endsWith("/Super Puzzle.gb"); });
  ASSERT_NE(puzzle, samples.end()) << samples.join(", ").toStdString();
  const QString rom = *puzzle;

  options().emulatorIncludeQuotes = false;  // the answer that used to split the path
  pane_.runEmulator(rom, "SUPER PUZZLE");
  std::vector<pid_t> running;
  ASSERT_TRUE(waitFor([&] { return !(running = childrenRunning(mgba_)).empty(); })) << "mGBA never ran";
  ASSERT_EQ(running.size(), 1u);
  const pid_t pid = running[0];
  EXPECT_EQ(commandLine(pid), (QStringList{mgba_, rom}));
  EXPECT_EQ(messages_, (Messages{{kMessageProgress, "Running SUPER PUZZLE."}}));

  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  // The pane's process object collects it; a stopped emulator is no failure to start.
  EXPECT_TRUE(waitFor([&] { return !QFileInfo::exists(QString("/proc/%1").arg(pid)); }));
  EXPECT_EQ(messages_, (Messages{{kMessageProgress, "Running SUPER PUZZLE."}}));
}

// mGBA ends at once with an error status on a file that is no game.
TEST_F(RealEmulator, ThatRefusesTheFileIsReported) {
  const QString notAGame = writeFile(path("roms/Not A Game.gb"), QByteArray(32768, '\0'));
  pane_.runEmulator(notAGame, "NOT A GAME");
  EXPECT_TRUE(waitFor([&] { return messages_.size() == 2; }));
  EXPECT_EQ(messages_,
            (Messages{{kMessageProgress, "Running NOT A GAME."},
                      {kMessageError, "Could not run emulator. Check emulator filename in settings menu."}}));
}

}  // namespace
}  // namespace quelmix::testing
