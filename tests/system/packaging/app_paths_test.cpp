#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "core/common/AppPaths.h"
#include "core/common/SettingsFile.h"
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

bool writable(const QString& dir) { return access(QFile::encodeName(dir).constData(), W_OK) == 0; }

// A folder this process really cannot write into. Mode 0555 stops a normal user, not root, whose
// capabilities override file modes; /proc/sys refuses new entries to root as well, because its
// folders are checked against the kernel's sysctl tables rather than capabilities.
QString unwritableFolder(const QString& scratch) {
  const QString readOnly = scratch + "/readonly";
  QDir().mkpath(readOnly);
  QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::ExeOther);
  for (const QString& dir : {readOnly, QString("/proc/sys")})
    if (QFileInfo(dir).isDir() && !writable(dir)) return dir;
  return {};
}

QStringList entries(const QString& dir) {
  return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

// Every test starts from the automatic choice (no --data-dir), with its own home and XDG folders.
class AppPathsTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.isValid());
    savedDataDir_ = AppPaths::dataDir();
    AppPaths::setDataDir(QString());
  }
  void TearDown() override {
    AppPaths::setExecutableDir(QString());
    AppPaths::setDataDir(savedDataDir_);
    QFile::setPermissions(scratch_.path() + "/readonly", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  QString scratch(const QString& name) const { return scratch_.path() + "/" + name; }
  QString makeDir(const QString& name) const {
    QDir().mkpath(scratch(name));
    return scratch(name);
  }

  QTemporaryDir scratch_;
  QString savedDataDir_;
  ScopedEnv home_{"HOME", scratch("home")};
  ScopedEnv config_{"XDG_CONFIG_HOME", scratch("xdg-config")};
  ScopedEnv data_{"XDG_DATA_HOME", scratch("xdg-data")};
};

TEST_F(AppPathsTest, BuildTreeKeepsEverythingBesideTheBinary) {
  const QString exeDir = makeDir("build/src");
  AppPaths::setExecutableDir(exeDir);

  EXPECT_FALSE(AppPaths::runningInstalled());
  EXPECT_EQ(AppPaths::dataDir(), exeDir);
  EXPECT_EQ(AppPaths::dataFile("gbcache.ini"), exeDir + "/gbcache.ini");
  EXPECT_EQ(AppPaths::settingsFile(), exeDir + "/Quelmix.ini");
  EXPECT_FALSE(QFileInfo::exists(scratch("xdg-config/Quelmix")));
  EXPECT_FALSE(QFileInfo::exists(scratch("xdg-data/Quelmix")));
}

TEST_F(AppPathsTest, UnwritableBinaryFolderUsesTheXdgFolders) {
  const QString exeDir = unwritableFolder(scratch_.path());
  if (exeDir.isEmpty()) GTEST_SKIP() << "no folder here is closed to this user";
  AppPaths::setExecutableDir(exeDir);
  const QStringList before = entries(exeDir);

  EXPECT_TRUE(AppPaths::runningInstalled());
  EXPECT_EQ(AppPaths::dataDir(), scratch("xdg-data/Quelmix"));
  EXPECT_TRUE(QFileInfo(scratch("xdg-data/Quelmix")).isDir());
  EXPECT_EQ(AppPaths::dataFile("multirom.tmp"), scratch("xdg-data/Quelmix/multirom.tmp"));
  EXPECT_EQ(AppPaths::settingsFile(), scratch("xdg-config/Quelmix/Quelmix.ini"));

  // A real settings write lands in the config folder, and the binary's folder stays as it was.
  {
    SettingsFile settings(AppPaths::settingsFile());
    settings.writeInteger("SETTINGS", "PORT", 888);
    settings.flush();
  }
  EXPECT_TRUE(QFileInfo::exists(scratch("xdg-config/Quelmix/Quelmix.ini")));
  EXPECT_EQ(entries(exeDir), before);
}

TEST_F(AppPathsTest, WithoutXdgVariablesTheHomeFoldersServe) {
  const QString exeDir = unwritableFolder(scratch_.path());
  if (exeDir.isEmpty()) GTEST_SKIP() << "no folder here is closed to this user";
  ScopedEnv noConfig("XDG_CONFIG_HOME", QString());
  ScopedEnv noData("XDG_DATA_HOME", QString());
  AppPaths::setExecutableDir(exeDir);

  EXPECT_EQ(AppPaths::settingsFile(), scratch("home/.config/Quelmix/Quelmix.ini"));
  EXPECT_EQ(AppPaths::dataDir(), scratch("home/.local/share/Quelmix"));
}

// Root may write /usr/bin, and a user's own prefix (~/.local/bin) is writable too: the install
// tree around the binary still sends its files to the user's folders.
TEST_F(AppPathsTest, WritableInstallTreeCountsAsInstalled) {
  const QString bin = makeDir("prefix/bin");
  makeDir("prefix/share/applications");
  test::writeFile(scratch("prefix/share/applications/quelmix.desktop"), QByteArray());
  AppPaths::setExecutableDir(bin);

  EXPECT_TRUE(AppPaths::runningInstalled());
  EXPECT_EQ(AppPaths::dataDir(), scratch("xdg-data/Quelmix"));
  EXPECT_EQ(AppPaths::settingsFile(), scratch("xdg-config/Quelmix/Quelmix.ini"));
  EXPECT_TRUE(entries(bin).isEmpty());
}

TEST_F(AppPathsTest, DataDirOptionWinsOverAnInstalledBinary) {
  const QString exeDir = unwritableFolder(scratch_.path());
  if (exeDir.isEmpty()) GTEST_SKIP() << "no folder here is closed to this user";
  AppPaths::setExecutableDir(exeDir);
  const QString chosen = scratch("chosen");
  AppPaths::setDataDir(chosen);

  EXPECT_FALSE(AppPaths::runningInstalled());
  EXPECT_EQ(AppPaths::dataDir(), chosen);
  EXPECT_EQ(AppPaths::settingsFile(), chosen + "/Quelmix.ini");
}

}  // namespace
