/*
 * Runs the real binary with --version and expects exit code 0, the version on stdout and nothing
 * on stderr.
 */
#include <gtest/gtest.h>

#include "system/cli/RunQuelmix.h"

namespace quelmix::test {
namespace {

TEST(RealBinary, VersionGoesToStdout) {
  QTemporaryDir data;
  const QuelmixRun run = runQuelmix(data.path(), {"--version"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(run.out.startsWith("Quelmix ")) << run.out.toStdString();
  EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
}

}  // namespace
}  // namespace quelmix::test
