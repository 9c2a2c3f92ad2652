// What the real binary writes: stdout that cannot take the data, a log that cannot take its
// lines, and files a run must not write over unasked.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include "core/cart/SampleRoms.h"
#include "core/multibuild/MultiGameList.h"
#include "support/QtPrinters.h"
#include "support/TestFiles.h"
#include "system/cli/RunQuelmix.h"

namespace quelmix::test {
namespace {

// Writes to /dev/full and to a tmpfs with no free block both fail with ENOSPC, so one text serves
// both kinds of sink.
constexpr const char* kNoRoom = "quelmix: cannot write standard output: No space left on device\n";

// A tmpfs of 256 KB on a folder of its own, unmounted at the end. Needs root; a test skips
// without it.
class SmallTmpfs {
public:
  // A failed mount is kept as a state instead of failing the test, so that the caller can decide
  // what to skip. The size is a quarter of the 1 MB sample ROM: a backup of it starts well and
  // runs out of room midway.
  SmallTmpfs() {
    mounted_ = ::mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs", 0, "size=256k") == 0;
    if (!mounted_) why_ = std::strerror(errno);
  }
  // The body runs before dir_ is destroyed, so the folder is no longer a mount point when
  // QTemporaryDir removes it.
  ~SmallTmpfs() {
    if (mounted_) ::umount(QFile::encodeName(dir_.path()).constData());
  }
  // One object owns the mount; a copy would unmount the same folder a second time.
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;

  bool mounted() const { return mounted_; }
  // Means something only when mounted() is false, as why_ stays empty after a mount that worked.
  std::string why() const { return "cannot mount a tmpfs: " + why_; }
  QString path(const QString& name) const { return dir_.filePath(name); }
  // Takes every byte it has left.
  void fill() const {
    // Call this only when mounted() is true. On a plain folder the loop below would go on until
    // the disk that holds the temporary files was full.
    const int fd = ::open(QFile::encodeName(path("filler")).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const QByteArray block(4096, 'x');
    // Ends at the first write that stores nothing, normally -1 with ENOSPC; at 4096 bytes a block
    // that is after 64 blocks at most. A new file can still be created afterwards, since an empty
    // one needs no block, so a run fails when it writes and not when it opens.
    while (::write(fd, block.constData(), std::size_t(block.size())) > 0) {
    }
    ::close(fd);
  }

private:
  QTemporaryDir dir_;
  bool mounted_ = false;
  std::string why_;
};

// The sample ROMs, and the simulator's card holding the 1 MB one.
class Outputs : public ::testing::Test {
protected:
  // Each run is a process of its own, so this flash and the later commands are given the same
  // data_ folder to find the same card. A fatal failure here keeps the test body from running.
  void SetUp() override {
    roms_ = makeSampleRoms(files_.filePath("roms"));
    ASSERT_FALSE(roms_.isEmpty());
    const QuelmixRun flashed = runQuelmix(data_.path(), {"--port", "sim", "--yes", "flash", bigRom()});
    ASSERT_EQ(flashed.exitCode, 0) << flashed.err.toStdString();
  }
  QString bigRom() const { return files_.filePath("roms/Big Adventure.gb"); }
  QString file(const QString& name) const { return files_.filePath(name); }

  // Puts the data folder before the words and adds no --yes, so a case that must be asked about an
  // overwrite has to leave it out itself. Without stdoutFile, what the run prints is in the
  // result's out.
  QuelmixRun run(const QStringList& words, const QString& stdoutFile = {}) const {
    QuelmixCall call;
    call.words = QStringList{"--data-dir", data_.path()} + words;
    call.stdoutFile = stdoutFile;
    return runQuelmix(call);
  }

  QTemporaryDir data_, files_;
  QStringList roms_;
};

TEST_F(Outputs, StdoutThatTakesNothingFailsTheRun) {
  // DevFull refuses every write, FullTmpfs is a regular file on a disk with nothing left, and
  // SmallTmpfs takes up to 256 KB before it fails, so the error comes after some data has gone
  // out.
  enum class Sink { DevFull, FullTmpfs, SmallTmpfs };
  struct Case {
    const char* name;
    QStringList words;
    Sink sink;
    const char* successLine;  // on stderr after the data went out; nullptr: none
  } cases[] = {
      {"backup - into /dev/full", {"--port", "sim", "backup", "-"}, Sink::DevFull, "Rom backed-up to -."},
      {"backup - onto a full disk", {"--port", "sim", "backup", "-"}, Sink::FullTmpfs, "Rom backed-up to -."},
      {"backup - onto a disk with room for a quarter",
       {"--port", "sim", "backup", "-"},
       Sink::SmallTmpfs,
       "Rom backed-up to -."},
      {"sram save - into /dev/full", {"--port", "sim", "sram", "save", "-"}, Sink::DevFull, "All SRAM saved to -."},
      {"sram save - onto a full disk", {"--port", "sim", "sram", "save", "-"}, Sink::FullTmpfs, "All SRAM saved to -."},
      {"scan into /dev/full", {"scan", file("roms")}, Sink::DevFull, "read from cache"},
      {"scan onto a full disk", {"scan", file("roms")}, Sink::FullTmpfs, "read from cache"},
      {"header into /dev/full", {"header", bigRom()}, Sink::DevFull, nullptr},
      {"header onto a full disk", {"header", bigRom()}, Sink::FullTmpfs, nullptr},
      {"--json header into /dev/full", {"--json", "header", bigRom()}, Sink::DevFull, nullptr},
      {"--json check onto a full disk", {"--json", "--port", "sim", "check"}, Sink::FullTmpfs, nullptr},
  };
  std::string skipped;  // the disk cases, where no tmpfs can be mounted
  // Each turn mounts a new disk, so neither the filler nor the output of one case takes room from
  // the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmallTmpfs disk;
    QString sink = "/dev/full";
    if (c.sink != Sink::DevFull) {
      // Goes on to the next case instead of skipping at once: without root the five /dev/full
      // cases are still checked.
      if (!disk.mounted()) {
        skipped = disk.why();
        continue;
      }
      if (c.sink == Sink::FullTmpfs) disk.fill();
      sink = disk.path("out");
    }
    const QuelmixRun r = run(c.words, sink);
    const std::string err = r.err.toStdString();
    EXPECT_FALSE(r.crashed);
    EXPECT_EQ(r.exitCode, 1) << err;
    // Exactly one: a run that fails silently gives 0, and one that reports each failed write gives
    // more.
    EXPECT_EQ(r.err.count(kNoRoom), 1) << err;
    if (c.successLine) {
      EXPECT_FALSE(r.err.contains(c.successLine)) << err;
    }
    if (c.sink == Sink::SmallTmpfs) {
      // What fitted is there, and the user is told it is not the whole ROM.
      EXPECT_LT(QFileInfo(sink).size(), QFileInfo(bigRom()).size());
      EXPECT_TRUE(r.err.contains("Failed to back-up rom.")) << err;
    }
  }
  // Left to the end because it returns from the test. A failure recorded in the loop still counts
  // as a failure.
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}

TEST_F(Outputs, ALogOnAFullDiskIsSaidOnceAndFailsTheRun) {
  SmallTmpfs disk;
  // Must come before fill(), which needs the mount.
  if (!disk.mounted()) GTEST_SKIP() << disk.why();
  disk.fill();
  // Only the log is on the full disk. Stdout and stderr are captured as usual, so the exit code of
  // 1 comes from the log alone.
  const QuelmixRun r = run({"--port", "sim", "--log", disk.path("quelmix.log"), "check"});
  const std::string err = r.err.toStdString();
  EXPECT_EQ(r.exitCode, 1) << err;
  EXPECT_EQ(r.err.count("quelmix: cannot write the log " + QFile::encodeName(disk.path("quelmix.log")) +
                        ": No space left on device\n"),
            1)
      << err;
  // The operation still ran to its end.
  EXPECT_EQ(r.out, "Flash Ram: 16Mb\n");
  // Messages meant for the user still reach stderr when the log cannot take them.
  EXPECT_TRUE(r.err.contains("GBExchanger Found.")) << err;
}

// The refusals are of two kinds. In the first six cases a trace or log shares a file with the
// command or with the other option, and --yes does not lift that, as the backup case shows. The
// last three would replace an existing file and are refused for want of --yes.
TEST_F(Outputs, NoFileIsWrittenOverUnasked) {
  const QString game = writeFile(file("game.gb"), readFile(file("roms/Quelmix Demo.gb")));
  const QString menu = writeFile(file("menu.gb"), readFile(file("roms/Super Puzzle.gb")));
  const QString list = file("party.gls");
  writeGameList(list, {MultiEntry{"Game", 0, {"32", game}}});
  const QString wire = writeFile(file("wire.txt"), "an earlier trace\n");
  const QString image = writeFile(file("party.gb"), "an earlier image\n");
  // The link has another name than the ROM but leads to the same bytes, so comparing the paths as
  // text would not find the clash. The message is to name the link, as the user typed it.
  ASSERT_TRUE(QFile::link(game, file("link.gb")));
  const QString link = file("link.gb");
  struct Case {
    const char* name;
    QStringList words;
    QString kept;  // the file whose bytes must stay as they were
    QString said;  // on stderr
  } cases[] = {
      {"a trace over the ROM being flashed",
       {"--port", "sim", "--trace", game, "flash", game},
       game,
       "quelmix: --trace " + game + " is a file this command reads or writes; give the trace a file of its own\n"},
      {"a log into the ROM being flashed",
       {"--port", "sim", "--log", game, "flash", game},
       game,
       "quelmix: --log " + game + " is a file this command reads or writes; give the log a file of its own\n"},
      {"a log through a link into the ROM being flashed",
       {"--port", "sim", "--log", link, "flash", game},
       game,
       "quelmix: --log " + link + " is a file this command reads or writes; give the log a file of its own\n"},
      {"a log into the backup being written",
       {"--port", "sim", "--yes", "--log", game, "backup", game},
       game,
       "quelmix: --log " + game + " is a file this command reads or writes; give the log a file of its own\n"},
      {"a log into the menu program",
       {"--gbpack", menu, "--log", menu, "build", list, file("new.gb")},
       menu,
       "quelmix: --log " + menu + " is a file this command reads or writes; give the log a file of its own\n"},
      {"a trace and a log in one file",
       {"--port", "sim", "--trace", wire, "--log", wire, "check"},
       wire,
       "quelmix: --trace and --log name the same file " + wire + "; give each a file of its own\n"},
      {"a trace over an earlier one",
       {"--port", "sim", "--trace", wire, "check"},
       wire,
       "quelmix: Overwrite " + wire + "? Give --yes to do it without a terminal to ask on.\n"},
      {"a build over its own list",
       {"--gbpack", menu, "build", list, list},
       list,
       "quelmix: Overwrite " + list + "? Give --yes to do it without a terminal to ask on.\n"},
      {"a build over an earlier image",
       {"--gbpack", menu, "build", list, image},
       image,
       "quelmix: Overwrite " + image + "? Give --yes to do it without a terminal to ask on.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Read anew for each case, because several cases share game.gb or wire.txt.
    const QByteArray before = readFile(c.kept);
    const QuelmixRun r = run(c.words);
    // A refusal exits with 2, unlike the 1 of a run that started and then could not write.
    EXPECT_EQ(r.exitCode, 2) << r.err.toStdString();
    // Compares the whole of stderr, so not even the line about the simulated programmer may come
    // before the refusal.
    EXPECT_EQ(QString::fromLocal8Bit(r.err), c.said);
    EXPECT_EQ(readFile(c.kept), before);
  }
  // The menu program case names new.gb as its output; the refusal has to come before that file is
  // created.
  EXPECT_FALSE(QFileInfo::exists(file("new.gb")));
}

// A reader that goes away early (| head) ends the backup as SIGPIPE ends any tool: no words of it,
// and no copy of the ROM left in the temporary folder.
TEST_F(Outputs, AReaderThatGoesAwayLeavesNothingBehind) {
  QTemporaryDir temp;
  QProcess sh;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Qt takes its temporary folder from TMPDIR, so whatever the run leaves there can be told from
  // the files of other programs.
  env.insert("TMPDIR", temp.path());
  env.insert("QUELMIX_SIM_TIMING", "instant");
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  env.remove("QT_QPA_PLATFORM");
  sh.setProcessEnvironment(env);
  // The shell gives the pipeline the status of head, so the braces save the binary's own status to
  // a file. After ten bytes head exits, and a later write to the pipe, now without a reader,
  // raises SIGPIPE.
  sh.start("/bin/sh", {"-c",
                       "{ \"$0\" --data-dir \"$1\" --port sim -q backup --chip-size - 2>\"$2\"; echo $? >\"$3\"; } "
                       "| head -c 10 >/dev/null",
                       QUELMIX_BINARY, data_.path(), file("err.txt"), file("status.txt")});
  ASSERT_TRUE(sh.waitForFinished(120000));
  EXPECT_EQ(readFile(file("status.txt")), "141\n");  // 128 + SIGPIPE
  // -q keeps only the simulator line, which comes before any data.
  EXPECT_TRUE(readFile(file("err.txt")).startsWith("Using the simulated programmer"));
  // The check of the beginning would let an error message follow; one newline in all rules that
  // out.
  EXPECT_EQ(readFile(file("err.txt")).count('\n'), 1) << readFile(file("err.txt")).toStdString();
  // Hidden entries are listed too, as a temporary file may have a name that starts with a dot.
  // Comparing with an empty list makes a failure print the names.
  EXPECT_EQ(QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

}  // namespace
}  // namespace quelmix::test
