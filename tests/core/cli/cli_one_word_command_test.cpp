// Found by the command-line fuzz target: a two-word command given as one argument ("erase sram",
// quoted) took two words off a list that held one, and the program crashed.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "core/cli/Cli.h"

namespace quelmix {
namespace {

TEST(CliOneWordCommand, ATwoWordCommandAsOneArgument) {
  QTemporaryDir dir;
  std::string out, err;
  const int status = cli::runCliWords(
      {"--data-dir", dir.path().toStdString(), "--port", "sim", "--yes", "erase sram"},
      [&](const std::string& t) { out += t; }, [&](const std::string& t) { err += t; }, false);
  EXPECT_EQ(status, 0) << err;
  EXPECT_NE(err.find("Erase SRAM OK."), std::string::npos) << err;
}

}  // namespace
}  // namespace quelmix
