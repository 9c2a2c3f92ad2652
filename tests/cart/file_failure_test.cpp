#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

#include "CartBench.h"

namespace quelmix {
namespace {

using sim::ChipModel;
using test::CartBench;
using test::RomBuilder;
using Texts = std::vector<std::string>;

bool IsCharDevice(const char* path) {
  struct stat st {};
  return stat(path, &st) == 0 && S_ISCHR(st.st_mode);
}

// A full disk: the device takes nothing. The device node must survive (a file written by
// renaming a temporary over it would replace /dev/full itself).
TEST(FileFailures, FullDeviceIsAWriteFailure) {
  ASSERT_TRUE(IsCharDevice("/dev/full"));
  CartBench bench;
  bench.PutOnCard(RomBuilder().Bytes());
  const QString full = "/dev/full";
  EXPECT_FALSE(bench.ops.BackupRom(full, true));
  EXPECT_FALSE(bench.ops.SaveSramBank(full, 0));
  EXPECT_FALSE(bench.ops.SaveAllSram(full));
  EXPECT_EQ(bench.Texts(), (Texts{"File write error on /dev/full", "Could not write to file :/dev/full", "Write file error."}));
  EXPECT_TRUE(IsCharDevice("/dev/full"));
}

TEST(FileFailures, FileThatCannotBeCreated) {
  CartBench bench;
  bench.PutOnCard(RomBuilder().Bytes());
  const QString path = bench.Path("no-such-folder/out.bin");
  EXPECT_FALSE(bench.ops.BackupRom(path, true));
  EXPECT_FALSE(bench.ops.SaveSramBank(path, 0));
  EXPECT_FALSE(bench.ops.SaveAllSram(path));
  const std::string p = path.toStdString();
  EXPECT_EQ(bench.Texts(), (Texts{"Could not create file " + p, "Could not create file :" + p, "Could not create file " + p}));
  EXPECT_FALSE(QFileInfo::exists(bench.Path("no-such-folder")));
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
  bench.PutOnCard(RomBuilder().RomSizeCode(1).Bytes());
  bench.FillSram();
  const QString rom = RomBuilder::WriteBytes(bench.dir.path(), "old.gb", "earlier backup");
  const QString bank = RomBuilder::WriteBytes(bench.dir.path(), "bank.sav", "earlier bank");
  const QString all = RomBuilder::WriteBytes(bench.dir.path(), "all.sav", "earlier save");
  {
    FileSizeLimit limit(4096);
    EXPECT_FALSE(bench.ops.BackupRom(rom, true));
    EXPECT_FALSE(bench.ops.SaveSramBank(bank, 0));
    EXPECT_FALSE(bench.ops.SaveAllSram(all));
  }
  EXPECT_EQ(bench.Texts(), (Texts{"File write error on " + rom.toStdString(), "Could not write to file :" + bank.toStdString(),
                                  "Write file error."}));
  EXPECT_EQ(RomBuilder::ReadAll(rom), "earlier backup");
  EXPECT_EQ(RomBuilder::ReadAll(bank), "earlier bank");
  EXPECT_EQ(RomBuilder::ReadAll(all), "earlier save");
  // No half-written temporary is left beside them.
  EXPECT_EQ(QDir(bench.dir.path()).entryList(QDir::Files).size(), 3);
}

}  // namespace
}  // namespace quelmix
