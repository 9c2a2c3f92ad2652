#pragma once
// The real binary run with its port trace going into a FIFO that the test reads. The run gets
// only as far as the test reads (a pipe holds some 64 KB, and every port access is a line), so
// a test can hold it at a point of its choosing, act there, then let it go on or end it by a
// signal: no sleeping and no timing.
#include <QByteArray>
#include <QString>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace quelmix::test {

class TracedRun {
public:
  // Starts binary with args after "--trace FIFO" (fifo is made here and must not exist).
  TracedRun(const std::string& binary, const std::vector<std::string>& args, const std::string& fifo) {
    if (::mkfifo(fifo.c_str(), 0600) != 0) return;
    // Read and write: the test is a writer too, so the FIFO never reads as ended before the run
    // opens it. The run's end shows as the end of its standard error.
    trace_ = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    int errPipe[2];
    if (trace_ < 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) return;
    std::vector<std::string> words{binary, "--trace", fifo};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, STDIN_FILENO);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(errPipe[1], STDERR_FILENO);
      // The run starts with the signals as a shell would give them, whatever this test has.
      for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(s, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(errPipe[1]);
    err_ = errPipe[0];
  }
  ~TracedRun() {
    if (pid_ > 0 && !waited_) {
      ::kill(pid_, SIGKILL);
      wait();
    }
    if (trace_ >= 0) ::close(trace_);
    if (err_ >= 0) ::close(err_);
  }
  TracedRun(const TracedRun&) = delete;
  TracedRun& operator=(const TracedRun&) = delete;

  bool started() const { return pid_ > 0; }

  // Reads the trace until reached() holds (asked after every block read) or the run has ended;
  // whether reached() held.
  bool readUntil(const std::function<bool()>& reached) {
    char block[65536];
    while (err_ >= 0) {
      pollfd fds[2] = {{trace_, POLLIN, 0}, {err_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (fds[0].revents & POLLIN) {
        const ssize_t n = ::read(trace_, block, sizeof block);
        if (n > 0) {
          traced_ += n;
          if (reached()) return true;
        }
      }
      if (fds[1].revents & (POLLIN | POLLHUP)) {
        const ssize_t n = ::read(err_, block, sizeof block);
        if (n > 0) {
          err_text_.append(block, int(n));
        } else if (n == 0) {
          ::close(err_);
          err_ = -1;
        }
      }
    }
    // Ended: what it still wrote to the trace.
    for (ssize_t n; (n = ::read(trace_, block, sizeof block)) > 0;) traced_ += n;
    return reached();
  }
  // Lets the run go on to its end; its wait status.
  int finish() {
    readUntil([] { return false; });
    return wait();
  }
  // Ends the run with signal; its wait status.
  int endBy(int signal) {
    ::kill(pid_, signal);
    const int status = wait();
    readUntil([] { return false; });
    return status;
  }

  long long traced() const { return traced_; }
  // What the run wrote to its standard error so far.
  const QByteArray& err() const { return err_text_; }

private:
  int wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    waited_ = true;
    return status;
  }

  pid_t pid_ = -1;
  bool waited_ = false;
  int trace_ = -1;
  int err_ = -1;
  long long traced_ = 0;
  QByteArray err_text_;
};

}  // namespace quelmix::test
