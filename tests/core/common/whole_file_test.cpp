/*
 * Writes files through WholeFile and writeWholeFile, then looks at the disk to see that the target
 * holds either its old contents or the complete new ones, with nothing else left beside it.
 * WholeFile is driven step by step as open, write and commit, and dropping the object before
 * commit abandons the new contents. writeWholeFile does the same job in one call and can hand back
 * the reason for a failure. Further cases cover links, devices, folders and a table of permission
 * bits.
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

#include "core/common/WholeFile.h"
#include "support/TestFiles.h"

using quelmix::WholeFile;
using quelmix::writeWholeFile;
using quelmix::test::readFile;

namespace {

// Hidden is asked for so that a leftover temporary whose name starts with a dot is seen as well.
QStringList entries(const QString& dir) {
  return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Runs body as an ordinary user (nobody, when the tests run as root, who could write through any
// mode bits) in a child process; whether it returned true.
bool asOrdinaryUser(const std::function<bool()>& body) {
  if (geteuid() != 0) return body();
  const pid_t pid = fork();
  if (pid == 0) {
    // Groups go before the user id, because after setuid the process no longer has the right to
    // change them.
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    // The child leaves through _exit so that it neither runs the remaining tests nor destroys the
    // fixture's QTemporaryDir, which would delete the folder under the parent.
    _exit(body() ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal counts as false, like one whose body returned false.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// ASSERT needs a function returning void, and a failure leaves only this helper: the calling test
// is marked failed but runs on.
void setMode(const QString& path, mode_t mode) { ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0); }

class WholeFileTest : public ::testing::Test {
protected:
  QTemporaryDir dir;
  QString path(const char* name) const { return dir.filePath(name); }
};

}  // namespace

TEST_F(WholeFileTest, ReplacesOnlyAtCommitAndLeavesNoTemporary) {
  ASSERT_TRUE(writeWholeFile(path("a.sav"), "old"));
  {
    // The inner block ends the object's life before the folder is listed, so its cleanup is part
    // of what is checked.
    WholeFile file(path("a.sav"));
    ASSERT_TRUE(file.open());
    ASSERT_TRUE(file.write("new contents", 12));
    EXPECT_EQ(readFile(path("a.sav")), "old");  // not yet
    ASSERT_TRUE(file.commit());
  }
  EXPECT_EQ(readFile(path("a.sav")), "new contents");
  EXPECT_EQ(entries(dir.path()), QStringList{"a.sav"});
}

TEST_F(WholeFileTest, WithoutCommitTheOldFileStaysAndTheTemporaryGoes) {
  ASSERT_TRUE(writeWholeFile(path("b.sav"), "keep me"));
  {
    WholeFile file(path("b.sav"), WholeFile::Durability::Unsynced);
    ASSERT_TRUE(file.open());
    ASSERT_TRUE(file.write("half", 4));
  }
  EXPECT_EQ(readFile(path("b.sav")), "keep me");
  EXPECT_EQ(entries(dir.path()), QStringList{"b.sav"});
}

TEST_F(WholeFileTest, AFileSizeLimitMidWriteFailsAndKeepsTheOldFile) {
  ASSERT_TRUE(writeWholeFile(path("c.gb"), QByteArray(100, 'o')));
  // A write past RLIMIT_FSIZE fails with EFBIG (SIGXFSZ ignored): a disk that fills up mid-file.
  struct rlimit old {};
  getrlimit(RLIMIT_FSIZE, &old);
  // The default action of SIGXFSZ would end the whole test process before write could return an
  // error.
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // The limit lies between the two sizes: the old 100 bytes fit, the new 10000 do not.
  small.rlim_cur = 4096;
  setrlimit(RLIMIT_FSIZE, &small);
  QString why;
  const bool ok = writeWholeFile(path("c.gb"), QByteArray(10000, 'n'), &why);
  // The limit holds for the whole process, so it is lifted before any check can write a report to
  // a file.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previous);
  EXPECT_FALSE(ok);
  EXPECT_FALSE(why.isEmpty());
  EXPECT_EQ(readFile(path("c.gb")), QByteArray(100, 'o'));
  EXPECT_EQ(entries(dir.path()), QStringList{"c.gb"});
}

TEST_F(WholeFileTest, KeepsTheModeOfTheFileItReplacesAndFollowsALink) {
  ASSERT_TRUE(writeWholeFile(path("real.gls"), "1"));
  ::chmod(QFile::encodeName(path("real.gls")).constData(), 0640);
  ASSERT_TRUE(QFile::link(path("real.gls"), path("link.gls")));
  // Renaming over the link itself would leave a plain file there and "1" in real.gls. The new
  // contents must go to the link's target.
  ASSERT_TRUE(writeWholeFile(path("link.gls"), "2"));
  EXPECT_TRUE(QFileInfo(path("link.gls")).isSymLink());
  EXPECT_EQ(readFile(path("real.gls")), "2");
  struct stat st {};
  ::stat(QFile::encodeName(path("real.gls")).constData(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(WholeFile, ADeviceIsWrittenInPlaceAndAFullOneFails) {
  QString why;
  // On Linux every write to /dev/full fails with "no space left", which makes the failure
  // repeatable without filling a disk.
  EXPECT_FALSE(writeWholeFile("/dev/full", QByteArray(8192, 0), &why));
  EXPECT_FALSE(why.isEmpty());
  struct stat st {};
  ASSERT_EQ(::stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));  // still the device, never renamed over
  EXPECT_TRUE(writeWholeFile("/dev/null", "data"));
}

TEST_F(WholeFileTest, AFolderIsNotAFile) {
  QString why;
  EXPECT_FALSE(writeWholeFile(dir.path(), "x", &why));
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

// GoogleTest finds this by the argument's type, so it must stay in the namespace of PermissionRow.
// Failures then show the row's name instead of its raw bytes.
void PrintTo(const PermissionRow& row, std::ostream* os) { *os << row.name; }

class WholeFilePermissions : public ::testing::TestWithParam<PermissionRow> {};

TEST_P(WholeFilePermissions, AsAPlainCreateAndReplace) {
  const PermissionRow& row = GetParam();
  QTemporaryDir dir;
  // QTemporaryDir makes a folder only its owner may enter. Without this, nobody could not reach
  // the inner folder, and rows expecting a write would fail for the wrong reason.
  setMode(dir.path(), 0755);
  const QString folder = dir.filePath("folder");
  ASSERT_TRUE(QDir().mkdir(folder));
  const QString target = folder + "/keep.sav";
  if (row.fileMode >= 0) {
    ASSERT_TRUE(writeWholeFile(target, "the user's save"));
    setMode(target, mode_t(row.fileMode));
  }
  // Set only after the old file is in place, since a closed folder would stop an ordinary user
  // from creating it.
  setMode(folder, row.folderMode);
  const bool written = asOrdinaryUser([&] { return writeWholeFile(target, "new bytes"); });
  // Opened again so that the temporary folder can be emptied and removed at the end.
  setMode(folder, 0755);
  EXPECT_EQ(written, row.written);
  if (row.fileMode >= 0)
    EXPECT_EQ(readFile(target), row.written ? "new bytes" : "the user's save");
  else
    EXPECT_EQ(QFileInfo::exists(target), row.written);
  EXPECT_EQ(entries(folder), row.fileMode >= 0 || row.written ? QStringList{"keep.sav"} : QStringList{});
}

// The last argument makes each row's name part of the test's name, so names may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Rows, WholeFilePermissions,
    ::testing::Values(PermissionRow{"WriteProtectedFileIsRefused", 0777, 0444, false},
                      PermissionRow{"WriteProtectedFileInAClosedFolderIsRefused", 0555, 0444, false},
                      PermissionRow{"WritableFileInAClosedFolderIsWrittenInPlace", 0555, 0666, true},
                      PermissionRow{"NewFileInAClosedFolderIsRefused", 0555, -1, false},
                      PermissionRow{"WritableFileInAnOpenFolderIsReplaced", 0777, 0666, true}),
    [](const ::testing::TestParamInfo<PermissionRow>& info) { return std::string(info.param.name); });
