#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "common/AppPaths.h"
#include "common/RegIniFile.h"
#include "support/TestFiles.h"

namespace {

using namespace quelmix;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
  ScopedEnv(const char* name, const QString& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value.isNull())
      unsetenv(name);
    else
      setenv(name, value.toLocal8Bit().constData(), 1);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
  const char* name_;
  std::optional<std::string> old_;
};

bool Writable(const QString& dir) { return access(QFile::encodeName(dir).constData(), W_OK) == 0; }

// A folder this process really cannot write into. Mode 0555 stops a normal user, not root, whose
// capabilities override file modes; /proc/sys refuses new entries to root as well, because its
// folders are checked against the kernel's sysctl tables rather than capabilities.
QString UnwritableFolder(const QString& scratch) {
  const QString readOnly = scratch + "/readonly";
  QDir().mkpath(readOnly);
  QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                      QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
  for (const QString& dir : {readOnly, QString("/proc/sys")})
    if (QFileInfo(dir).isDir() && !Writable(dir)) return dir;
  return {};
}

QStringList Entries(const QString& dir) {
  return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

// Every test starts from the automatic choice (no --data-dir), with its own home and XDG folders.
class AppPathsTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.isValid());
    savedDataDir_ = AppPaths::DataDir();
    AppPaths::SetDataDir(QString());
  }
  void TearDown() override {
    AppPaths::SetExecutableDir(QString());
    AppPaths::SetDataDir(savedDataDir_);
    QFile::setPermissions(scratch_.path() + "/readonly",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  QString Scratch(const QString& name) const { return scratch_.path() + "/" + name; }
  QString MakeDir(const QString& name) const {
    QDir().mkpath(Scratch(name));
    return Scratch(name);
  }

  QTemporaryDir scratch_;
  QString savedDataDir_;
  ScopedEnv home_{"HOME", Scratch("home")};
  ScopedEnv config_{"XDG_CONFIG_HOME", Scratch("xdg-config")};
  ScopedEnv data_{"XDG_DATA_HOME", Scratch("xdg-data")};
};

TEST_F(AppPathsTest, BuildTreeKeepsEverythingBesideTheBinary) {
  const QString exeDir = MakeDir("build/src");
  AppPaths::SetExecutableDir(exeDir);

  EXPECT_FALSE(AppPaths::RunningInstalled());
  EXPECT_EQ(AppPaths::DataDir(), exeDir);
  EXPECT_EQ(AppPaths::DataFile("gbcache.ini"), exeDir + "/gbcache.ini");
  EXPECT_EQ(AppPaths::SettingsFile(), exeDir + "/Quelmix.ini");
  EXPECT_FALSE(QFileInfo::exists(Scratch("xdg-config/Quelmix")));
  EXPECT_FALSE(QFileInfo::exists(Scratch("xdg-data/Quelmix")));
}

TEST_F(AppPathsTest, UnwritableBinaryFolderUsesTheXdgFolders) {
  const QString exeDir = UnwritableFolder(scratch_.path());
  if (exeDir.isEmpty()) GTEST_SKIP() << "no folder here is closed to this user";
  AppPaths::SetExecutableDir(exeDir);
  const QStringList before = Entries(exeDir);

  EXPECT_TRUE(AppPaths::RunningInstalled());
  EXPECT_EQ(AppPaths::DataDir(), Scratch("xdg-data/Quelmix"));
  EXPECT_TRUE(QFileInfo(Scratch("xdg-data/Quelmix")).isDir());
  EXPECT_EQ(AppPaths::DataFile("multirom.tmp"), Scratch("xdg-data/Quelmix/multirom.tmp"));
  EXPECT_EQ(AppPaths::SettingsFile(), Scratch("xdg-config/Quelmix/Quelmix.ini"));

  // A real settings write lands in the config folder, and the binary's folder stays as it was.
  {
    TRegIniFile settings(AppPaths::SettingsFile());
    settings.WriteInteger("SETTINGS", "PORT", 888);
    settings.Flush();
  }
  EXPECT_TRUE(QFileInfo::exists(Scratch("xdg-config/Quelmix/Quelmix.ini")));
  EXPECT_EQ(Entries(exeDir), before);
}

TEST_F(AppPathsTest, WithoutXdgVariablesTheHomeFoldersServe) {
  const QString exeDir = UnwritableFolder(scratch_.path());
  if (exeDir.isEmpty()) GTEST_SKIP() << "no folder here is closed to this user";
  ScopedEnv noConfig("XDG_CONFIG_HOME", QString());
  ScopedEnv noData("XDG_DATA_HOME", QString());
  AppPaths::SetExecutableDir(exeDir);

  EXPECT_EQ(AppPaths::SettingsFile(), Scratch("home/.config/Quelmix/Quelmix.ini"));
  EXPECT_EQ(AppPaths::DataDir(), Scratch("home/.local/share/Quelmix"));
}

// Root may write /usr/bin, and a user's own prefix (~/.local/bin) is writable too: the install
// tree around the binary still sends its files to the user's folders.
TEST_F(AppPathsTest, WritableInstallTreeCountsAsInstalled) {
  const QString bin = MakeDir("prefix/bin");
  MakeDir("prefix/share/applications");
  test::WriteFile(Scratch("prefix/share/applications/quelmix.desktop"), QByteArray());
  AppPaths::SetExecutableDir(bin);

  EXPECT_TRUE(AppPaths::RunningInstalled());
  EXPECT_EQ(AppPaths::DataDir(), Scratch("xdg-data/Quelmix"));
  EXPECT_EQ(AppPaths::SettingsFile(), Scratch("xdg-config/Quelmix/Quelmix.ini"));
  EXPECT_TRUE(Entries(bin).isEmpty());
}

TEST_F(AppPathsTest, DataDirOptionWinsOverAnInstalledBinary) {
  const QString exeDir = UnwritableFolder(scratch_.path());
  if (exeDir.isEmpty()) GTEST_SKIP() << "no folder here is closed to this user";
  AppPaths::SetExecutableDir(exeDir);
  const QString chosen = Scratch("chosen");
  AppPaths::SetDataDir(chosen);

  EXPECT_FALSE(AppPaths::RunningInstalled());
  EXPECT_EQ(AppPaths::DataDir(), chosen);
  EXPECT_EQ(AppPaths::SettingsFile(), chosen + "/Quelmix.ini");
}

}  // namespace
