#pragma once
// The real quelmix binary as a child process: words, stdin bytes, stdout into a file of the
// test's choosing (/dev/full, a file on a small tmpfs) or captured, and a data folder of its own.
#include <QByteArray>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

namespace quelmix::test {

struct QuelmixRun {
  int exitCode = -1;
  bool crashed = false;
  QByteArray out;  // empty when stdout went to a file
  QByteArray err;
};

struct QuelmixCall {
  QStringList words;
  QByteArray input;          // stdin; closed after it
  QString stdoutFile;        // set: stdout goes there (truncated) instead of being captured
  QString workingDirectory;  // empty: the test's own
  int waitMs = 120000;       // for the run to end; a window that starts instead runs until then
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
};

inline QuelmixRun runQuelmix(const QuelmixCall& call) {
  QProcess p;
  QProcessEnvironment env = call.env;
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  env.remove("QT_QPA_PLATFORM");
  env.insert("QUELMIX_SIM_TIMING", "instant");
  p.setProcessEnvironment(env);
  if (!call.stdoutFile.isEmpty()) p.setStandardOutputFile(call.stdoutFile, QIODevice::Truncate);
  if (!call.workingDirectory.isEmpty()) p.setWorkingDirectory(call.workingDirectory);
  p.start(QUELMIX_BINARY, call.words);
  QuelmixRun run;
  if (!p.waitForStarted(30000)) return run;
  p.write(call.input);
  p.closeWriteChannel();
  p.waitForFinished(call.waitMs);
  run.crashed = p.exitStatus() != QProcess::NormalExit;
  run.exitCode = p.exitCode();
  run.out = p.readAllStandardOutput();
  run.err = p.readAllStandardError();
  return run;
}

// The words with "--data-dir DATA" in front, so that no run touches the user's own files.
inline QuelmixRun runQuelmix(const QString& dataDir, QStringList words, const QByteArray& input = {}) {
  QuelmixCall call;
  call.words = QStringList{"--data-dir", dataDir} + words;
  call.input = input;
  return runQuelmix(call);
}

}  // namespace quelmix::test
