#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>

namespace {

// Runs a program with no display and no Qt platform to fall back on, so a binary that tried to
// open its window fails at once instead of showing one (or waiting for ever offscreen).
struct RunResult {
  int exitCode = -1;
  QString output;
};
RunResult runHeadless(const QString& program, const QStringList& args, const QString& home) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  env.insert("QT_QPA_PLATFORM", "xcb");
  env.insert("HOME", home);
  env.insert("XDG_CONFIG_HOME", home + "/config");
  env.insert("XDG_DATA_HOME", home + "/data");
  QProcess process;
  process.setProcessEnvironment(env);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, args);
  RunResult run;
  if (!process.waitForFinished(60000)) {
    process.kill();
    process.waitForFinished();
    run.output = "did not finish: " + process.readAll();
    return run;
  }
  run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.output = QString::fromLocal8Bit(process.readAll());
  return run;
}

// `cmake --install` of this build into a scratch prefix, shared by the tests below.
class InstalledTree : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    scratch_ = new QTemporaryDir;
    prefix_ = scratch_->path() + "/prefix";
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QUELMIX_CMAKE_COMMAND, {"--install", QUELMIX_BUILD_DIR, "--prefix", prefix_});
    installed_ =
        install.waitForFinished(120000) && install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0;
    installLog_ = new QString(QString::fromLocal8Bit(install.readAll()));
  }
  static void TearDownTestSuite() {
    delete scratch_;
    delete installLog_;
  }
  void SetUp() override { ASSERT_TRUE(installed_) << installLog_->toStdString(); }
  static QString path(const QString& relative) { return prefix_ + "/" + relative; }
  // What the bin folder holds, as "a, b, c".
  static std::string binFolder() {
    return QDir(path("bin")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).join(", ").toStdString();
  }

  static inline QTemporaryDir* scratch_ = nullptr;
  static inline QString prefix_;
  static inline bool installed_ = false;
  static inline QString* installLog_ = nullptr;
};

// Each bitmap is its own size and really shows the cartridge: opaque in the middle, clear in
// the corner outside the rounded body.
TEST_F(InstalledTree, IconsAreDrawnAtEverySize) {
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    SCOPED_TRACE(size);
    const QString file = path(QString("share/icons/hicolor/%1x%1/apps/quelmix.png").arg(size));
    const QImage icon(file);
    ASSERT_FALSE(icon.isNull()) << file.toStdString();
    EXPECT_EQ(icon.size(), QSize(size, size));
    EXPECT_EQ(qAlpha(icon.pixel(size / 2, size / 2)), 255);
    EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);
  }
  EXPECT_TRUE(QFile::exists(path("share/icons/hicolor/scalable/apps/quelmix.svg")));
}

TEST_F(InstalledTree, ManualPageComesFromTheProgram) {
  QByteArray roff;
  if (QFile plain(path("share/man/man1/quelmix.1")); plain.open(QIODevice::ReadOnly)) {
    roff = plain.readAll();
  } else {
    QProcess gunzip;
    gunzip.start("gzip", {"-dc", path("share/man/man1/quelmix.1.gz")});
    ASSERT_TRUE(gunzip.waitForFinished(60000));
    ASSERT_EQ(gunzip.exitCode(), 0) << "no manual page installed";
    roff = gunzip.readAllStandardOutput();
  }
  EXPECT_TRUE(roff.startsWith(".TH ") || roff.contains("\n.TH ")) << roff.left(200).toStdString();
}

// The prefix is not /usr: zsh's file goes to site-functions (vendor-completions is Debian's /usr).
TEST_F(InstalledTree, ShellCompletionsAreWhereTheShellsLook) {
  EXPECT_TRUE(QFile::exists(path("share/bash-completion/completions/quelmix")));
  EXPECT_TRUE(QFile::exists(path("share/zsh/site-functions/_quelmix")));
  EXPECT_FALSE(QFile::exists(path("share/zsh/vendor-completions/_quelmix")));
}

// The installed binary answers without a display and leaves its bin folder as it found it.
TEST_F(InstalledTree, InstalledBinaryReportsItsVersion) {
  QTemporaryDir home;
  const RunResult run = runHeadless(path("bin/quelmix"), {"--version"}, home.path());
  EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
  EXPECT_TRUE(run.output.contains("Quelmix V2.2")) << run.output.toStdString();
  EXPECT_EQ(binFolder(), "quelmix");
}

// A command that writes (the simulator's virtual card) puts its files into the user's data
// folder, even where the bin folder could be written (root, or a prefix in the home folder).
TEST_F(InstalledTree, InstalledBinaryKeepsItsFilesInTheUserFolders) {
  QTemporaryDir home;
  const RunResult run = runHeadless(path("bin/quelmix"), {"--port", "sim", "check"}, home.path());
  EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
  EXPECT_FALSE(QDir(home.path() + "/data/Quelmix/card").isEmpty()) << run.output.toStdString();
  EXPECT_EQ(binFolder(), "quelmix");
}

}  // namespace
