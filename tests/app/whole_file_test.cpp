/*
 * Checks that a file written through WholeFile or WriteWholeFile ends up either wholly new or
 * exactly as it was, with nothing else left in its folder. Most tests write an old file, attempt a
 * replacement, then compare both the contents and the folder's listing. The last suite runs rows
 * of folder and file modes, doing the write in a child process without root's rights when the
 * tests run as root. Limits and modes changed for a test are put back before its results are
 * examined.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <functional>

#include "common/WholeFile.h"
#include "support/TestFiles.h"

using quelmix::test::ReadFile;
using quelmix::WholeFile;
using quelmix::WriteWholeFile;

namespace {

// Hidden entries are listed too, so a leftover temporary shows up even if its name starts with a
// dot.
QStringList Entries(const QString& dir) {
  return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Runs body as an ordinary user (nobody, when the tests run as root, who could write through any
// mode bits) in a child process; whether it returned true.
bool AsOrdinaryUser(const std::function<bool()>& body) {
  if (geteuid() != 0) return body();
  const pid_t pid = fork();
  // The child hands back its result only through its exit code, so a failed EXPECT inside body
  // would not reach the parent's test. _exit ends the child at once, without exit handlers or
  // flushing stdio buffers copied from the parent.
  if (pid == 0) {
    // The user id must go last: once it is dropped, the process may no longer change its groups.
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    _exit(body() ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal has no exit code and counts as false.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The ASSERT returns from this helper only; the calling test is marked as failed but goes on.
void SetMode(const QString& path, mode_t mode) { ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0); }

class WholeFileTest : public ::testing::Test {
protected:
  QTemporaryDir dir;
  QString Path(const char* name) const { return dir.filePath(name); }
};

}  // namespace

TEST_F(WholeFileTest, ReplacesOnlyAtCommitAndLeavesNoTemporary) {
  ASSERT_TRUE(WriteWholeFile(Path("a.sav"), "old"));
  {
    // The inner block destroys file before the folder is listed, so its cleanup is part of what is
    // checked.
    WholeFile file(Path("a.sav"));
    ASSERT_TRUE(file.Open());
    ASSERT_TRUE(file.Write("new contents", 12));
    EXPECT_EQ(ReadFile(Path("a.sav")), "old");  // not yet
    ASSERT_TRUE(file.Commit());
  }
  EXPECT_EQ(ReadFile(Path("a.sav")), "new contents");
  EXPECT_EQ(Entries(dir.path()), QStringList{"a.sav"});
}

TEST_F(WholeFileTest, WithoutCommitTheOldFileStaysAndTheTemporaryGoes) {
  ASSERT_TRUE(WriteWholeFile(Path("b.sav"), "keep me"));
  {
    WholeFile file(Path("b.sav"), WholeFile::Durability::Unsynced);
    ASSERT_TRUE(file.Open());
    ASSERT_TRUE(file.Write("half", 4));
  }
  EXPECT_EQ(ReadFile(Path("b.sav")), "keep me");
  EXPECT_EQ(Entries(dir.path()), QStringList{"b.sav"});
}

TEST_F(WholeFileTest, AFileSizeLimitMidWriteFailsAndKeepsTheOldFile) {
  ASSERT_TRUE(WriteWholeFile(Path("c.gb"), QByteArray(100, 'o')));
  // A write past RLIMIT_FSIZE fails with EFBIG (SIGXFSZ ignored): a disk that fills up mid-file.
  struct rlimit old {};
  getrlimit(RLIMIT_FSIZE, &old);
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit is lowered; with the hard limit untouched, even an ordinary user may raise
  // it again.
  struct rlimit small = old;
  // 4096 lies between the two sizes: the 100 old bytes fit, while the 10000 new ones cross the
  // limit part way.
  small.rlim_cur = 4096;
  setrlimit(RLIMIT_FSIZE, &small);
  QString why;
  const bool ok = WriteWholeFile(Path("c.gb"), QByteArray(10000, 'n'), &why);
  // The limit covers the whole process, so it is lifted before the first EXPECT, whose output
  // might itself go to a file.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previous);
  EXPECT_FALSE(ok);
  EXPECT_FALSE(why.isEmpty());
  EXPECT_EQ(ReadFile(Path("c.gb")), QByteArray(100, 'o'));
  EXPECT_EQ(Entries(dir.path()), QStringList{"c.gb"});
}

TEST_F(WholeFileTest, KeepsTheModeOfTheFileItReplacesAndFollowsALink) {
  ASSERT_TRUE(WriteWholeFile(Path("real.gls"), "1"));
  ::chmod(QFile::encodeName(Path("real.gls")).constData(), 0640);
  ASSERT_TRUE(QFile::link(Path("real.gls"), Path("link.gls")));
  ASSERT_TRUE(WriteWholeFile(Path("link.gls"), "2"));
  // Writing through the link must change real.gls and leave the link a link; renaming over
  // link.gls would turn it into a file of its own.
  EXPECT_TRUE(QFileInfo(Path("link.gls")).isSymLink());
  EXPECT_EQ(ReadFile(Path("real.gls")), "2");
  struct stat st {};
  ::stat(QFile::encodeName(Path("real.gls")).constData(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(WholeFile, ADeviceIsWrittenInPlaceAndAFullOneFails) {
  QString why;
  // /dev/full refuses every write with "no space left", and /dev/null below accepts everything, so
  // the two show a failing and a succeeding write to a device.
  EXPECT_FALSE(WriteWholeFile("/dev/full", QByteArray(8192, 0), &why));
  EXPECT_FALSE(why.isEmpty());
  struct stat st {};
  ASSERT_EQ(::stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));  // still the device, never renamed over
  EXPECT_TRUE(WriteWholeFile("/dev/null", "data"));
}

TEST_F(WholeFileTest, AFolderIsNotAFile) {
  QString why;
  EXPECT_FALSE(WriteWholeFile(dir.path(), "x", &why));
  EXPECT_FALSE(why.isEmpty());
}

// As a plain create-and-replace would behave: the mode bits of the file and of its folder decide
// (the same bits for owner and others, so the rows hold whoever runs them).
struct PermissionRow {
  const char* name;
  mode_t folderMode;
  int fileMode;  // -1: no file there yet
  bool written;
};

// GoogleTest finds this by its name and prints the row's name in messages instead of the struct's
// raw bytes.
void PrintTo(const PermissionRow& row, std::ostream* os) { *os << row.name; }

class WholeFilePermissions : public ::testing::TestWithParam<PermissionRow> {};

TEST_P(WholeFilePermissions, AsAPlainCreateAndReplace) {
  const PermissionRow& row = GetParam();
  QTemporaryDir dir;
  // QTemporaryDir creates its folder for the owner alone; without this the ordinary user could not
  // even reach the folder inside it.
  SetMode(dir.path(), 0755);
  const QString folder = dir.filePath("folder");
  ASSERT_TRUE(QDir().mkdir(folder));
  const QString target = folder + "/keep.sav";
  if (row.fileMode >= 0) {
    ASSERT_TRUE(WriteWholeFile(target, "the user's save"));
    SetMode(target, mode_t(row.fileMode));
  }
  // The folder's mode is set last, because a mode of 0555 would stop the setup itself from
  // creating keep.sav when run by an ordinary user.
  SetMode(folder, row.folderMode);
  const bool written = AsOrdinaryUser([&] { return WriteWholeFile(target, "new bytes"); });
  // Opened again so that the folder can be cleared when dir is destroyed, whoever runs the test.
  SetMode(folder, 0755);
  EXPECT_EQ(written, row.written);
  if (row.fileMode >= 0) EXPECT_EQ(ReadFile(target), row.written ? "new bytes" : "the user's save");
  else EXPECT_EQ(QFileInfo::exists(target), row.written);
  // For a new file in a 0555 folder (fileMode -1, not written) the listing must be empty; in each
  // other row it holds keep.sav alone.
  EXPECT_EQ(Entries(folder), row.fileMode >= 0 || row.written ? QStringList{"keep.sav"} : QStringList{});
}

INSTANTIATE_TEST_SUITE_P(
    Rows, WholeFilePermissions,
    ::testing::Values(PermissionRow{"WriteProtectedFileIsRefused", 0777, 0444, false},
                      PermissionRow{"WriteProtectedFileInAClosedFolderIsRefused", 0555, 0444, false},
                      PermissionRow{"WritableFileInAClosedFolderIsWrittenInPlace", 0555, 0666, true},
                      PermissionRow{"NewFileInAClosedFolderIsRefused", 0555, -1, false},
                      PermissionRow{"WritableFileInAnOpenFolderIsReplaced", 0777, 0666, true}),
    [](const ::testing::TestParamInfo<PermissionRow>& info) { return std::string(info.param.name); });
