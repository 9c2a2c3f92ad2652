#pragma once
// Tests run as root in CI, and root reads and writes through any permission bits: a test of what
// an ordinary user meets runs the program as "nobody".
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quelmix::test {

inline constexpr uid_t kNobody = 65534;

// For QProcess::setChildProcessModifier: exec follows at once; a failure here shows as a failed start.
inline void becomeNobody() {
  if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(126);
}

// Whether an ordinary user can start the binary at path (every folder above it must let others through).
inline bool nobodyCanRun(const char* path) {
  const pid_t pid = fork();
  if (pid == 0) _exit(setgid(kNobody) == 0 && setuid(kNobody) == 0 && access(path, X_OK) == 0 ? 0 : 1);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace quelmix::test
