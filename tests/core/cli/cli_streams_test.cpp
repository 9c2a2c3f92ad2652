// The real binary as a Unix tool: data on stdout and messages on stderr, "-" for the standard
// streams, -q / -v / --log, and the questions before erasing or overwriting.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <sys/stat.h>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "core/cart/CartCommands.h"
#include "core/cart/CartOps.h"
#include "core/cart/CartPorts.h"
#include "link/CartLink.h"
#include "link/sim/SimProgrammer.h"
#include "support/RomFixture.h"
#include "support/RecordingHost.h"
#include "support/RomBuilder.h"
#include "support/TestFiles.h"

namespace quelmix {
namespace {

using test::readFile;

struct Ran {
  int status = -1;
  QByteArray out, err;
};

class CliStreams : public testing::Test {
protected:
  // The binary on the simulator in this test's folders, with input on stdin.
  Ran quelmix(QStringList args, const QByteArray& input = {}) {
    args = QStringList{"--data-dir", dir.path(), "--port", "sim"} + args;
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.start(QUELMIX_BINARY, args);
    p.write(input);
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(120000));
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
  }
  QString in(const QString& name) const { return dir.filePath(name); }
  QTemporaryDir dir;
};

TEST_F(CliStreams, EmulatorSaveThroughThePipes) {
  const QByteArray rom = test::RomBuilder().cartType(0x10).romSizeCode(1).ramSizeCode(2).data();
  ASSERT_EQ(quelmix({"flash", "-"}, rom).status, 0);
  QByteArray save(8192, '\0');
  for (int i = 0; i < save.size(); ++i) save[i] = char(i * 3 + 1);
  const Ran load = quelmix({"sram", "load", "-", "--game-size"}, save + QByteArray(48, '\x7f'));
  EXPECT_EQ(load.status, 0) << load.err.toStdString();
  EXPECT_TRUE(load.err.contains("are clock data; they were not written to the card.\n")) << load.err.toStdString();
  EXPECT_TRUE(load.err.contains("Game-size SRAM loaded from -.\n")) << load.err.toStdString();
  const Ran saved = quelmix({"sram", "save", "-", "--game-size"});
  EXPECT_EQ(saved.status, 0) << saved.err.toStdString();
  EXPECT_EQ(saved.out, save);  // exactly the game's 8 KB, as an emulator reads it
}

TEST_F(CliStreams, DataOnStdoutMessagesOnStderrAndDashForTheStreams) {
  const QByteArray rom = test::RomBuilder().title("PIPE").romSizeCode(2).data();
  const Ran flash = quelmix({"flash", "-"}, rom);
  EXPECT_EQ(flash.status, 0) << flash.err.toStdString();
  EXPECT_EQ(flash.out, "");
  EXPECT_TRUE(flash.err.contains("Flash Cart...\n")) << flash.err.toStdString();
  EXPECT_TRUE(flash.err.contains("Flashed rom from -.\n")) << flash.err.toStdString();

  const Ran backup = quelmix({"backup", "-"});
  EXPECT_EQ(backup.status, 0) << backup.err.toStdString();
  EXPECT_EQ(backup.out, rom);  // nothing but the ROM on stdout
  EXPECT_TRUE(backup.err.contains("Rom backed-up to -.\n")) << backup.err.toStdString();
  EXPECT_FALSE(QFileInfo::exists(in("-")));

  QByteArray save(32768 * 4, '\0');
  for (int i = 0; i < save.size(); ++i) save[i] = char(i * 7 + i / 8192);
  const Ran load = quelmix({"sram", "load", "-"}, save);
  EXPECT_EQ(load.status, 0) << load.err.toStdString();
  const Ran saved = quelmix({"sram", "save", "-"});
  EXPECT_EQ(saved.status, 0) << saved.err.toStdString();
  EXPECT_EQ(saved.out, save);

  const Ran missing = quelmix({"flash", "nosuch.gb"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_TRUE(missing.err.contains("Cannot open file nosuch.gb")) << missing.err.toStdString();
  const Ran header = quelmix({"header", "nosuch.gb"});
  EXPECT_EQ(header.out, "");
  EXPECT_EQ(header.err, "Could not open file nosuch.gb: No such file or directory\n");
}

TEST_F(CliStreams, QuietVerboseAndTheLog) {
  test::RomBuilder().romSizeCode(1).write(dir.path(), "game.gb");
  const Ran quiet = quelmix({"-q", "flash", "game.gb", "--log", in("run.log")});
  EXPECT_EQ(quiet.status, 0);
  // Only the line that says the card is the simulated one, which -q keeps.
  EXPECT_EQ(quiet.err, "Using the simulated programmer (virtual card in " +
                           QDir::toNativeSeparators(in("card")).toUtf8() + ").\n");
  const Ran quietFailure = quelmix({"flash", "nosuch.gb", "-q", "--log", in("run.log")});
  EXPECT_EQ(quietFailure.status, 1);
  EXPECT_TRUE(quietFailure.err.contains("Cannot open file nosuch.gb")) << quietFailure.err.toStdString();
  EXPECT_FALSE(quietFailure.err.contains("Flash Cart...")) << quietFailure.err.toStdString();

  const Ran verbose = quelmix({"check", "-v"});
  EXPECT_TRUE(QRegularExpression("\nTook \\d+\\.\\d\\d s\\.\n").match(verbose.err).hasMatch())
      << verbose.err.toStdString();
  EXPECT_FALSE(quelmix({"check"}).err.contains("Took "));

  // Every message of both runs, in order, each with the time it was shown.
  const QStringList log = QString::fromUtf8(readFile(in("run.log"))).split('\n', Qt::SkipEmptyParts);
  const QRegularExpression stamped(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}\S* (.*)$)");
  QStringList texts;
  for (const QString& line : log) {
    const auto m = stamped.match(line);
    EXPECT_TRUE(m.hasMatch()) << line.toStdString();
    texts << m.captured(1);
  }
  EXPECT_TRUE(texts.contains("Flash Cart...")) << texts.join('|').toStdString();
  EXPECT_TRUE(texts.contains("Flashed rom from game.gb.")) << texts.join('|').toStdString();
  const auto failure = std::find_if(texts.begin(), texts.end(),
                                    [](const QString& t) { return t.startsWith("Cannot open file nosuch.gb"); });
  EXPECT_LT(texts.indexOf("Flashed rom from game.gb."), failure - texts.begin());

  const Ran badLog = quelmix({"check", "--log", in("no/such/folder/run.log")});
  EXPECT_EQ(badLog.status, 2);
  EXPECT_TRUE(badLog.err.startsWith("quelmix: cannot write the log ")) << badLog.err.toStdString();
}

TEST_F(CliStreams, ErasingAndOverwritingAreAskedOrRefusedWithoutATerminal) {
  const QByteArray rom = test::RomBuilder().title("KEEP").romSizeCode(1).data();
  test::writeFile(in("game.gb"), rom);
  ASSERT_EQ(quelmix({"flash", "game.gb"}).status, 0);
  test::writeFile(in("keep.gb"), "old backup");
  struct Case {
    QStringList args;
    const char* question;
  };
  const Case cases[] = {
      {{"erase", "flash"}, "Erase the whole flash?"},           {{"erase", "sram"}, "Erase all SRAM?"},
      {{"erase", "sram", "--bank", "1"}, "Erase SRAM bank 1?"}, {{"backup", "keep.gb"}, "Overwrite keep.gb?"},
      {{"sram", "save", "keep.gb"}, "Overwrite keep.gb?"},
  };
  // The programmer that answers is named first, before the question would be asked.
  const std::string simulator = "Using the simulated programmer (virtual card in " + in("card").toStdString() + ").\n";
  for (const Case& c : cases) {
    const Ran r = quelmix(c.args, "y\n");  // stdin is no terminal: the answer is not taken
    EXPECT_EQ(r.status, 2) << c.question;
    EXPECT_EQ(r.err.toStdString(),
              simulator + "quelmix: " + c.question + " Give --yes to do it without a terminal to ask on.\n");
  }
  EXPECT_EQ(readFile(in("keep.gb")), "old backup");
  EXPECT_EQ(quelmix({"backup", "-"}).out, rom);  // the flash was not erased

  EXPECT_EQ(quelmix({"backup", "keep.gb", "--yes"}).status, 0);
  EXPECT_EQ(readFile(in("keep.gb")), rom);
  EXPECT_EQ(quelmix({"-y", "erase", "flash"}).status, 0);
  EXPECT_EQ(quelmix({"backup", "empty.gb"}).status, 1);  // no game on the card any more
}

// On a terminal the question is asked; only a yes goes on. script(1) gives the run a terminal.
TEST_F(CliStreams, OnATerminalTheQuestionIsAsked) {
  if (QStandardPaths::findExecutable("script").isEmpty()) GTEST_SKIP() << "script(1) is not installed";
  test::writeFile(in("game.gb"), test::RomBuilder().romSizeCode(1).data());
  ASSERT_EQ(quelmix({"flash", "game.gb"}).status, 0);
  auto onTerminal = [&](const QByteArray& answer, const QString& words = "erase flash") {
    const QString command = QString("'%1' --data-dir '%2' --port sim %3").arg(QUELMIX_BINARY, dir.path(), words);
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.start("script", {"-qec", command, "/dev/null"});
    p.write(answer);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return Ran{p.exitCode(), p.readAllStandardOutput(), {}};
  };
  const Ran no = onTerminal("n\n");
  EXPECT_EQ(no.status, 1) << no.out.toStdString();
  EXPECT_TRUE(no.out.contains("Erase the whole flash? [y/N] ")) << no.out.toStdString();
  EXPECT_TRUE(no.out.contains("Nothing was changed.")) << no.out.toStdString();
  EXPECT_EQ(quelmix({"backup", "still.gb"}).status, 0);
  // On a terminal the bar counts banks: a 64 KB game is 4 banks, and both passes end at 4/4.
  const Ran bar = onTerminal("", "flash game.gb");
  EXPECT_TRUE(bar.out.contains("Flash: [##############################] 4/4")) << bar.out.toStdString();
  EXPECT_TRUE(bar.out.contains("Verify: [##############################] 4/4")) << bar.out.toStdString();
  EXPECT_FALSE(bar.out.contains("3/3")) << bar.out.toStdString();
  const Ran yes = onTerminal("y\n");
  EXPECT_EQ(yes.status, 0) << yes.out.toStdString();
  EXPECT_TRUE(yes.out.contains("Erase Flash Rom OK.")) << yes.out.toStdString();
}

// On the simulator the bar and the closing lines give the real programmer's rate and time, from
// the real-time model of the link's accesses, not the simulator's own speed (thousands of KB/s).
TEST_F(CliStreams, OnTheSimulatorTheBarAndTheEndGiveTheRealProgrammersTime) {
  if (QStandardPaths::findExecutable("script").isEmpty()) GTEST_SKIP() << "script(1) is not installed";
  const QString rom = test::RomBuilder().title("BIG").romSizeCode(6).write(dir.path(), "big.gb");  // 2 MB
  ASSERT_EQ(QFileInfo(rom).size(), 2 * 1024 * 1024);

  // The same flash on a fresh 16Mb card driven here, pumped as the command line pumps.
  sim::SimProgrammer card;
  test::RecordingHost host;
  host.onPump = [&] { card.advanceMicros(CartPorts::kMicrosPerPump); };
  CartLink link(nullptr, &host);
  CartOps ops(link);
  ops.setPortSource([&]() -> Port* { return &card; });
  ASSERT_TRUE(runCartCommand(CartCommands::flashRom(rom), ops, [](bool) { return std::string(); }).ok);
  const std::string expected = realProgrammerLine(link.accesses());
  ASSERT_FALSE(expected.empty());

  const QString command =
      QString("env -u QUELMIX_SIM_TIMING '%1' --data-dir '%2' --port sim flash big.gb").arg(QUELMIX_BINARY, dir.path());
  QProcess p;
  p.setWorkingDirectory(dir.path());
  p.start("script", {"-qec", command, "/dev/null"});
  p.closeWriteChannel();
  ASSERT_TRUE(p.waitForFinished(120000));
  const QString out = QString::fromUtf8(p.readAllStandardOutput());
  ASSERT_EQ(p.exitCode(), 0) << out.toStdString();

  const QRegularExpressionMatch took = QRegularExpression(R"(Flashed rom from big\.gb\.\r?\n([^\r\n]*))").match(out);
  ASSERT_TRUE(took.hasMatch()) << out.toStdString();
  EXPECT_EQ(took.captured(1).toStdString(), expected);

  // Half way through the flash pass the rate is the real programmer's: tens of KB/s.
  const QRegularExpressionMatch bar =
      QRegularExpression(R"(Flash: \[[# ]+\] 64/128  real: (\d+\.\d) KB/s, \d+:\d\d left)").match(out);
  ASSERT_TRUE(bar.hasMatch()) << out.toStdString();
  EXPECT_GT(bar.captured(1).toDouble(), 10.0);
  EXPECT_LT(bar.captured(1).toDouble(), 100.0);
}

// A FIFO named as a ROM or a save file is refused at once; nothing waits for a writer to come.
TEST_F(CliStreams, AFifoNamedAsAFileDoesNotHang) {
  ASSERT_EQ(::mkfifo(QFile::encodeName(in("fifo.gb")).constData(), 0600), 0);
  struct Case {
    QStringList args;
    const char* says;
  };
  const Case cases[] = {
      {{"flash", "fifo.gb"}, "filesize error!"},
      {{"header", "fifo.gb"}, "No cartridge header in fifo.gb"},
      {{"sram", "load", "fifo.gb"}, "Failed to load SRAM."},
      {{"sram", "load", "fifo.gb", "--bank", "0"}, "Could not read 8k from file fifo.gb"},
  };
  for (const Case& c : cases) {
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.start(QUELMIX_BINARY, QStringList{"--data-dir", dir.path(), "--port", "sim", "--yes"} + c.args);
    const bool ended = p.waitForFinished(30000);
    if (!ended) p.kill(), p.waitForFinished();
    EXPECT_TRUE(ended) << c.args.join(' ').toStdString() << " waited on the FIFO";
    EXPECT_EQ(p.exitCode(), 1) << c.args.join(' ').toStdString();
    EXPECT_TRUE(p.readAllStandardError().contains(c.says)) << c.args.join(' ').toStdString();
  }
}

// A name that is not UTF-8 reaches the file as its bytes; the lines show it as the window does.
TEST_F(CliStreams, FileNamesThatAreNotUtf8) {
  const QByteArray rom = test::RomBuilder().title("LATIN").romSizeCode(1).data();
  // Qt can neither write nor remove such a name: both go straight through the system, so the
  // test's folder can go with it.
  const test::RawFile game(dir.path(), "g\xe9.gb", rom);
  const QByteArray backup = QFile::encodeName(dir.path()) + "/b\xe9.gb";
  const std::unique_ptr<const char, void (*)(const char*)> removeBackup(backup.constData(),
                                                                        [](const char* path) { ::unlink(path); });
  QProcess p;
  p.setWorkingDirectory(dir.path());
  // QProcess would turn the argument into UTF-8: hand the bytes over through the shell's printf.
  p.start("sh", {"-c",
                 QString("\"$0\" --data-dir . --port sim flash \"$(printf 'g\\351.gb')\" && "
                         "\"$0\" header \"$(printf 'g\\351.gb')\" && "
                         "\"$0\" --data-dir . --port sim backup \"$(printf 'b\\351.gb')\" && "
                         "\"$0\" --data-dir . --port sim backup \"$(printf 'b\\351.gb')\" </dev/null; "
                         "echo \"second: $?\""),
                 QUELMIX_BINARY});
  ASSERT_TRUE(p.waitForFinished(120000));
  const QByteArray err = p.readAllStandardError(), out = p.readAllStandardOutput();
  EXPECT_EQ(p.exitCode(), 0) << err.toStdString();
  EXPECT_TRUE(err.contains(QString("Flashed rom from g\u00e9.gb.\n").toUtf8())) << err.toStdString();
  EXPECT_TRUE(out.startsWith("Title: LATIN\n")) << out.toStdString();
  // The backup lands under the very bytes given, and a second one asks before replacing it.
  std::FILE* back = std::fopen(backup.constData(), "rb");
  ASSERT_NE(back, nullptr) << "no file named b\\xe9.gb";
  QByteArray copy(rom.size() + 1, '\0');
  copy.resize(qsizetype(std::fread(copy.data(), 1, std::size_t(copy.size()), back)));
  std::fclose(back);
  EXPECT_EQ(copy, rom);
  EXPECT_TRUE(out.contains("second: 2")) << out.toStdString();
  EXPECT_TRUE(err.contains(QString("Overwrite b\u00e9.gb?").toUtf8())) << err.toStdString();
}

// The trace is the user's record of the wire: a trace file that does not take it all ends the
// operation with an error naming the file, whether the fault comes half way (a backup writes
// far more than the stream holds at once) or only at the last flush (a card check's few lines).
TEST_F(CliStreams, ATraceFileThatFailsEndsTheOperation) {
  ASSERT_EQ(quelmix({"flash", "-"}, test::RomBuilder().title("TRACE").romSizeCode(2).data()).status, 0);
  const QByteArray earlier = "the earlier backup";
  test::writeFile(in("copy.gb"), earlier);
  const struct {
    QStringList command;
    QByteArray done;
  } cases[] = {
      {{"check"}, "GBExchanger"},
      {{"--yes", "backup", "copy.gb"}, "backed-up"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command.join(' ').toStdString());
    const Ran r = quelmix(QStringList{"--trace", "/dev/full"} + c.command);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.endsWith("\nCould not write the trace file /dev/full: No space left on device\n"))
        << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(c.done)) << r.err.toStdString();
  }
  EXPECT_EQ(readFile(in("copy.gb")), earlier);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"copy.gb"});
}

}  // namespace
}  // namespace quelmix
