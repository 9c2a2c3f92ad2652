/*
 * Follows a ROM path on its way to the emulator: quoted into a parameter line, split back into
 * arguments by the Windows rules, and passed to a program that is really started. The last test
 * uses a file name full of shell syntax to show that it arrives as one unchanged argument.
 */
#include <gtest/gtest.h>

#include "support/EmulatorFixture.h"
#include "core/emulator/EmulatorLaunch.h"

namespace quelmix::testing {
namespace {

TEST(EmulatorLaunch, ParametersQuoteThePathOnRequest) {
  EXPECT_EQ(emulatorParameters("/roms/a b.gb", true), "\"/roms/a b.gb\"");
  EXPECT_EQ(emulatorParameters("/roms/a b.gb", false), "/roms/a b.gb");
}

TEST(EmulatorLaunch, SplitsLikeAWindowsProgram) {
  // Read the rows without their C++ escapes. For example, a, four backslashes and a quoted b c
  // become a, two backslashes and b c in one argument. An empty line gives no argument, a pair of
  // quotes gives one empty argument.
  struct Case {
    QString line;
    QStringList args;
  } cases[] = {
      {"\"/roms/a b.gb\"", {"/roms/a b.gb"}},
      {"/roms/a b.gb", {"/roms/a", "b.gb"}},
      {"  x\ty  ", {"x", "y"}},
      {"", {}},
      {"\"\"", {""}},
      {"C:\\roms\\x.gb", {"C:\\roms\\x.gb"}},
      {"\"C:\\roms dir\\\"", {"C:\\roms dir\""}},  // \" is a quote taken as data
      {"a\\\\\\\\\"b c\"", {"a\\\\b c"}},          // 2n backslashes: n, and the quote groups
      {"a\\\\\\\"b", {"a\\\"b"}},                  // 2n+1: n and a literal quote
      {"\"a b\"c d", {"a bc", "d"}},
      {"\"a\"\"b c\"", {"a\"b", "c"}},  // a quote after a closing one is data
      {"\"/r/a b\"; $(touch pwned) `touch x`.gb\"", {"/r/a b;", "$(touch", "pwned)", "`touch", "x`.gb"}},
  };
  for (const Case& c : cases) EXPECT_EQ(splitWindowsCommandLine(c.line), c.args) << c.line.toStdString();
}

TEST(EmulatorLaunch, ArgumentsAreThePathAloneOffWindows) {
  for (bool quotes : {true, false}) {
#ifdef Q_OS_WIN
    EXPECT_EQ(EmulatorArguments("C:\\roms\\a b.gb", quotes),
              SplitWindowsCommandLine(EmulatorParameters("C:\\roms\\a b.gb", quotes)));
#else
    // The quote inside the path stays, and the flag changes nothing, because no command line is
    // built here.
    EXPECT_EQ(emulatorArguments("/roms/a b\".gb", quotes), QStringList{"/roms/a b\".gb"}) << quotes;
#endif
  }
}

TEST_F(EmulatorTest, StartsTheProgramWithItsArgumentsAndNoShell) {
  const QString hostile = romFile("a b\"; $(touch pwned) `touch x`.gb");
  // A shell would run touch in the current folder, so that folder is made one the checks below
  // look in.
  QDir::setCurrent(path("roms"));
  ASSERT_TRUE(startEmulator(emulator_, {hostile, "--second"}));
  EXPECT_EQ(waitForCalls(1), (std::vector<QStringList>{{hostile, "--second"}}));
  for (const char* made : {"pwned", "x", "x`.gb"}) {
    EXPECT_FALSE(QFile::exists(path("roms/") + made)) << made;
    EXPECT_FALSE(QFile::exists(path(made))) << made;
  }
  EXPECT_FALSE(startEmulator(path("no-such-emulator"), {"x"}));
}

}  // namespace
}  // namespace quelmix::testing
