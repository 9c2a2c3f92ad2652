#include "core/emulator/EmulatorLaunch.h"

#include <QElapsedTimer>
#include <QProcess>
#include <algorithm>
#include <set>
#include <vector>

#include "core/common/LocalFiles.h"

#ifdef Q_OS_UNIX
#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace quelmix {

namespace {

#ifdef Q_OS_UNIX
// Qt hands arguments over as UTF-8 text, which a ROM name that is not UTF-8 is not: such a start
// goes through the system with the name's own bytes, detached as QProcess::startDetached does it
// (a middle process starts the program and ends at once, so nothing waits for the emulator).
bool startWithNameBytes(const QString& program, const QStringList& args) {
  std::vector<QByteArray> words{encodeLocalName(program)};
  for (const QString& a : args) words.push_back(encodeLocalName(a));
  std::vector<char*> argv;
  for (QByteArray& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const pid_t middle = ::fork();
  if (middle < 0) return false;
  if (middle == 0) {
    ::setsid();
    pid_t pid = 0;
    _exit(::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? 0 : 1);
  }
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
#endif

}  // namespace

QString emulatorParameters(const QString& romPath, bool includeQuotes) {
  return includeQuotes ? '"' + romPath + '"' : romPath;
}

QStringList splitWindowsCommandLine(const QString& parameters) {
  QStringList args;
  QString current;
  bool inArgument = false;  // "" makes an (empty) argument of its own
  bool inQuotes = false;
  const qsizetype n = parameters.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = parameters[i];
    if (c == '\\') {
      qsizetype run = 0;
      while (i + run < n && parameters[i + run] == '\\') ++run;
      inArgument = true;
      if (i + run < n && parameters[i + run] == '"') {
        current += QString(run / 2, '\\');
        if (run % 2) {
          current += '"';
          i += run;  // the quote is taken as data
        } else {
          i += run - 1;  // the quote is handled next as a delimiter
        }
      } else {
        current += QString(run, '\\');
        i += run - 1;
      }
    } else if (c == '"') {
      inArgument = true;
      if (!inQuotes) {
        inQuotes = true;
      } else if (i + 1 < n && parameters[i + 1] == '"') {
        current += '"';
        ++i;
        inQuotes = false;
      } else {
        inQuotes = false;
      }
    } else if ((c == ' ' || c == '\t') && !inQuotes) {
      if (inArgument) args << current;
      current.clear();
      inArgument = false;
    } else {
      current += c;
      inArgument = true;
    }
  }
  if (inArgument) args << current;
  return args;
}

QStringList emulatorArguments(const QString& romPath, bool includeQuotes) {
#ifdef Q_OS_WIN
  return splitWindowsCommandLine(emulatorParameters(romPath, includeQuotes));
#else
  (void)includeQuotes;
  return {romPath};
#endif
}

namespace {
// An exit this soon after the start is the emulator refusing what it was given, not a game the
// user played and closed.
constexpr qint64 kEndedAtOnceMs = 30000;

// The emulators still running. They are never destroyed with the program: a QProcess ends its
// process when destroyed, and an emulator outlives the window that started it.
std::set<QProcess*>& running() {
  static auto* running = new std::set<QProcess*>;
  return *running;
}
}  // namespace

bool startEmulator(const QString& program, const QStringList& args, QObject* context,
                   const std::function<void()>& endedAtOnce) {
#ifdef Q_OS_UNIX
  if (holdsRawBytes(program) || std::any_of(args.begin(), args.end(), holdsRawBytes))
    return startWithNameBytes(program, args);
#endif
  auto* process = new QProcess;
  process->setProgram(program);
  process->setArguments(args);
  process->setStandardInputFile(QProcess::nullDevice());
  process->setProcessChannelMode(QProcess::ForwardedChannels);
#ifdef Q_OS_UNIX
  // A session of its own, as a detached start gives: a Ctrl+C in the program's terminal is not
  // the emulator's.
  process->setChildProcessModifier([] { ::setsid(); });
#endif
  process->start();
  if (!process->waitForStarted()) {
    delete process;
    return false;
  }
  running().insert(process);
  QElapsedTimer clock;
  clock.start();
  QObject::connect(process, &QProcess::finished, process, [process] {
    running().erase(process);
    process->deleteLater();
  });
  if (endedAtOnce)
    QObject::connect(process, &QProcess::finished, context ? context : process,
                     [clock, endedAtOnce](int code, QProcess::ExitStatus status) {
                       if (status == QProcess::NormalExit && code != 0 && clock.elapsed() < kEndedAtOnceMs)
                         endedAtOnce();
                     });
  return true;
}

}  // namespace quelmix
