#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <csignal>

#include "common/WholeFile.h"
#include "support/TestFiles.h"

using quelmix::test::ReadFile;
using quelmix::WholeFile;
using quelmix::WriteWholeFile;

namespace {

QStringList Entries(const QString& dir) {
  return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

class WholeFileTest : public ::testing::Test {
protected:
  QTemporaryDir dir;
  QString Path(const char* name) const { return dir.filePath(name); }
};

}  // namespace

TEST_F(WholeFileTest, ReplacesOnlyAtCommitAndLeavesNoTemporary) {
  ASSERT_TRUE(WriteWholeFile(Path("a.sav"), "old"));
  {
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
  struct rlimit small = old;
  small.rlim_cur = 4096;
  setrlimit(RLIMIT_FSIZE, &small);
  QString why;
  const bool ok = WriteWholeFile(Path("c.gb"), QByteArray(10000, 'n'), &why);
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
  EXPECT_TRUE(QFileInfo(Path("link.gls")).isSymLink());
  EXPECT_EQ(ReadFile(Path("real.gls")), "2");
  struct stat st {};
  ::stat(QFile::encodeName(Path("real.gls")).constData(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(WholeFile, ADeviceIsWrittenInPlaceAndAFullOneFails) {
  QString why;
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
