// Every name the user gives takes one path through the writer, whatever its bytes: the real
// binary writes a save through a link, refuses a pipe and another user's write-protected file,
// writes the longest name the file system allows, and says why each failure happened.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/ScratchMount.h"
#include "support/OrdinaryUser.h"

namespace quelmix {
namespace {

struct Ran {
  int status = -1;
  std::string err;
};

// The binary with its words as bytes (a name that is not UTF-8 reaches it unchanged), stdout
// thrown away, stderr read to its end.
Ran quelmix(const std::vector<std::string>& words, bool asNobody = false) {
  std::vector<std::string> all{QUELMIX_BINARY};
  all.insert(all.end(), words.begin(), words.end());
  std::vector<char*> argv;
  for (std::string& w : all) argv.push_back(w.data());
  argv.push_back(nullptr);
  int err[2];
  if (::pipe2(err, O_CLOEXEC) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    if (asNobody) test::becomeNobody();
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(err[1]);
  Ran ran;
  char block[4096];
  for (ssize_t n; (n = ::read(err[0], block, sizeof block)) != 0;)
    if (n > 0)
      ran.err.append(block, std::size_t(n));
    else if (errno != EINTR)
      break;
  ::close(err[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ran;
}

std::string readBytes(const std::string& path) {
  std::string bytes;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return "(none)";
  char block[65536];
  for (ssize_t n; (n = ::read(fd, block, sizeof block)) > 0;) bytes.append(block, std::size_t(n));
  ::close(fd);
  return bytes;
}

void put(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  ::close(fd);
}

// The names as the kernel lists them (a name that is not UTF-8 too).
std::vector<std::string> entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const QString& name :
       QDir(QString::fromStdString(folder)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
    names.push_back(QFile::encodeName(name).toStdString());
  return names;
}

// A plain name, and the longest one a folder entry may have, in bytes that are not UTF-8 (the
// Latin-1 e-acute): its temporary cannot be ".NAME.XXXXXX".
const std::string kNames[] = {"game.sav", std::string(255, '\xE9')};

class FileNames : public testing::Test {
protected:
  std::vector<std::string> save(const std::string& target) {
    return {"--data-dir", data, "--card", data + "/card", "--port", "sim", "--yes", "sram", "save", target};
  }
  void SetUp() override {
    ::chmod(folder.c_str(), 0777);  // the ordinary user's runs write here too
    ASSERT_EQ(::mkdir(data.c_str(), 0777), 0);
    ASSERT_EQ(quelmix({"--data-dir", data, "--port", "sim", "--yes", "erase", "sram"}).status, 0);
    ::chmod((data + "/card").c_str(), 0777);
    for (const std::string& file : entries(data + "/card")) ::chmod((data + "/card/" + file).c_str(), 0666);
    for (const std::string& file : entries(data)) ::chmod((data + "/" + file).c_str(), 0777);
  }
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString();
  const std::string data = folder + "/data";
};

TEST_F(FileNames, ALinkIsFollowedAndAPipeIsRefused) {
  for (const std::string& name : kNames) {
    SCOPED_TRACE(name.substr(0, 12));
    const std::string real = folder + "/" + name;
    put(real, "the user's earlier save");
    const std::string link = folder + "/link.sav";
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    const Ran linked = quelmix(save(link));
    EXPECT_EQ(linked.status, 0) << linked.err;
    struct stat st {};
    EXPECT_TRUE(::lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) << "the link was replaced";
    EXPECT_EQ(readBytes(real).size(), 128u * 1024);

    const std::string pipe = folder + "/" + name.substr(0, 250) + ".fifo";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0666), 0);
    const Ran piped = quelmix(save(pipe));
    EXPECT_EQ(piped.status, 1);
    EXPECT_NE(piped.err.find(": not a regular file\nFailed to save SRAM.\n"), std::string::npos) << piped.err;
    EXPECT_TRUE(::stat(pipe.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) << "the pipe was destroyed";
    for (const std::string& left : entries(folder)) EXPECT_NE(left[0], '.') << "left behind: " << left;
    ::unlink(link.c_str());
    ::unlink(pipe.c_str());
    ::unlink(real.c_str());
  }
}

// Root writes through any mode bits: an ordinary user meets them.
TEST_F(FileNames, AnotherUsersWriteProtectedFileIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a file of another user";
  if (!test::nobodyCanRun(QUELMIX_BINARY)) GTEST_SKIP() << "nobody cannot reach the binary";
  for (const std::string& name : kNames) {
    SCOPED_TRACE(name.substr(0, 12));
    const std::string target = folder + "/" + name;
    put(target, "root's save");
    ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
    const Ran run = quelmix(save(target), true);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(": Permission denied\nFailed to save SRAM.\n"), std::string::npos) << run.err;
    EXPECT_TRUE(readBytes(target) == "root's save");
    ::unlink(target.c_str());
  }
}

// A new file of the longest name, and a full disk named with its reason; the old file stays.
TEST_F(FileNames, TheLongestNameIsWrittenAndAFullDiskSaysSo) {
  for (const std::string& name : kNames) {
    SCOPED_TRACE(name.substr(0, 12));
    const std::string target = folder + "/" + name;
    const Ran run = quelmix(save(target));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readBytes(target).size(), 128u * 1024);
    ::unlink(target.c_str());
  }
  test::ScratchMount disk(dir.filePath("full"), 256 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << disk.reason();
  for (const std::string& name : kNames) {
    SCOPED_TRACE(name.substr(0, 12));
    const std::string target = QFile::encodeName(dir.filePath("full")).toStdString() + "/" + name;
    put(target, "the earlier save");
    ASSERT_TRUE(disk.fillLeaving(16 * 1024));
    const Ran run = quelmix(save(target));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Write file error. No space left on device.\nFailed to save SRAM.\n"), std::string::npos)
        << run.err;
    EXPECT_TRUE(readBytes(target) == "the earlier save");
    for (const std::string& left : entries(QFile::encodeName(dir.filePath("full")).toStdString()))
      EXPECT_TRUE(left == name || left == ".filler") << "left behind: " << left;
    ::unlink(target.c_str());
    ::unlink(QFile::encodeName(disk.file(".filler")).constData());
  }
}

}  // namespace
}  // namespace quelmix
