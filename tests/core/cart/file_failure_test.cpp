#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

#include "core/cart/CartBench.h"

namespace quelmix::test {
namespace {

bool isCharDevice(const char* path) {
  struct stat st {};
  return stat(path, &st) == 0 && S_ISCHR(st.st_mode);
}

// A full disk: the device takes nothing. The device node must survive (a file written by
// renaming a temporary over it would replace /dev/full itself). Each line says why.
TEST(FileFailures, FullDeviceIsAWriteFailure) {
  ASSERT_TRUE(isCharDevice("/dev/full"));
  CartBench bench;
  bench.putOnCard(RomBuilder().bytes());
  const QString full = "/dev/full";
  EXPECT_FALSE(bench.ops.backupRom(full, true));
  EXPECT_FALSE(bench.ops.saveSramBank(full, 0));
  EXPECT_FALSE(bench.ops.saveAllSram(full));
  const std::string why = "No space left on device";
  EXPECT_EQ(bench.texts(), (Texts{"File write error on /dev/full: " + why, "Could not write to file :/dev/full: " + why,
                                  "Write file error. " + why + "."}));
  EXPECT_TRUE(isCharDevice("/dev/full"));
}

TEST(FileFailures, FileThatCannotBeCreated) {
  CartBench bench;
  bench.putOnCard(RomBuilder().bytes());
  const QString path = bench.path("no-such-folder/out.bin");
  EXPECT_FALSE(bench.ops.backupRom(path, true));
  EXPECT_FALSE(bench.ops.saveSramBank(path, 0));
  EXPECT_FALSE(bench.ops.saveAllSram(path));
  const std::string p = path.toStdString();
  const std::string why = ": No such file or directory";
  EXPECT_EQ(bench.texts(), (Texts{"Could not create file " + p + why, "Could not create file :" + p + why,
                                  "Could not create file " + p + why}));
  EXPECT_FALSE(QFileInfo::exists(bench.path("no-such-folder")));
}

// A disk that fills up part way through the file: the limit on file size makes every write past
// it fail (also for root, whom permissions do not stop).
class FileSizeLimit {
public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, previous_);
  }

private:
  rlimit old_{};
  void (*previous_)(int) = nullptr;
};

TEST(FileFailures, FailedWriteLeavesTheEarlierFileAsItWas) {
  CartBench bench;
  bench.putOnCard(RomBuilder().romSizeCode(1).bytes());
  bench.fillSram();
  const QString rom = writeFile(bench.path("old.gb"), "earlier backup");
  const QString bank = writeFile(bench.path("bank.sav"), "earlier bank");
  const QString all = writeFile(bench.path("all.sav"), "earlier save");
  {
    FileSizeLimit limit(4096);
    EXPECT_FALSE(bench.ops.backupRom(rom, true));
    EXPECT_FALSE(bench.ops.saveSramBank(bank, 0));
    EXPECT_FALSE(bench.ops.saveAllSram(all));
  }
  EXPECT_EQ(bench.texts(), (Texts{"File write error on " + rom.toStdString() + ": File too large",
                                  "Could not write to file :" + bank.toStdString() + ": File too large",
                                  "Write file error. File too large."}));
  EXPECT_EQ(readFile(rom), "earlier backup");
  EXPECT_EQ(readFile(bank), "earlier bank");
  EXPECT_EQ(readFile(all), "earlier save");
  // No half-written temporary is left beside them.
  EXPECT_EQ(QDir(bench.dir.path()).entryList(QDir::Files).size(), 3);
}

}  // namespace
}  // namespace quelmix::test
