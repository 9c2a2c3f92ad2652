// Where an install puts the shell completions, for the prefixes users and the package use.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(CompletionPlaces, ZshFileFollowsThePrefix) {
  struct Case {
    const char* prefix;    // under the scratch folder, or absolute with a DESTDIR
    bool staged;           // installed with DESTDIR=<scratch>/stage, as a package build does
    const char* zshPlace;  // relative to the prefix
  };
  const Case cases[] = {
      {"usr", false, "share/zsh/vendor-completions"},
      {"/usr", true, "share/zsh/vendor-completions"},
      {"usr/local", false, "share/zsh/site-functions"},
      {"home/.local", false, "share/zsh/site-functions"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    QTemporaryDir scratch;
    const QString prefix = c.staged ? QString(c.prefix) : scratch.filePath(c.prefix);
    const QString root = c.staged ? scratch.filePath("stage") + prefix : prefix;
    QProcess install;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (c.staged) env.insert("DESTDIR", scratch.filePath("stage"));
    install.setProcessEnvironment(env);
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QUELMIX_CMAKE_COMMAND, {"--install", QUELMIX_BUILD_DIR, "--prefix", prefix});
    ASSERT_TRUE(install.waitForFinished(120000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAll().toStdString();
    QFile zsh(root + "/" + c.zshPlace + "/_quelmix");
    ASSERT_TRUE(zsh.open(QIODevice::ReadOnly)) << zsh.fileName().toStdString();
    EXPECT_TRUE(zsh.readLine().startsWith("#compdef quelmix"));
    const QString other = QString(c.zshPlace).endsWith("site-functions") ? "vendor-completions" : "site-functions";
    EXPECT_FALSE(QFile::exists(root + "/share/zsh/" + other + "/_quelmix"));
    // The program's own script, with the options of its tables.
    QFile bash(root + "/share/bash-completion/completions/quelmix");
    ASSERT_TRUE(bash.open(QIODevice::ReadOnly));
    const QByteArray script = bash.readAll();
    EXPECT_TRUE(script.contains("complete -F _quelmix quelmix"));
    EXPECT_TRUE(script.contains("--sim-fault"));
  }
}

}  // namespace
