#include <gtest/gtest.h>

#include "emulator/EmulatorFixture.h"
#include "emulator/EmulatorLaunch.h"

namespace quelmix::testing {
namespace {

TEST(EmulatorLaunch, ParametersQuoteThePathOnRequest) {
  EXPECT_EQ(EmulatorParameters("/roms/a b.gb", true), "\"/roms/a b.gb\"");
  EXPECT_EQ(EmulatorParameters("/roms/a b.gb", false), "/roms/a b.gb");
}

// Blanks and tabs split only outside quotes. In "a""b c" the second quote closes the group and the
// third is data, but the group stays closed, so the next blank splits: a"b and c. An empty line
// gives no argument, a bare pair of quotes one empty argument.
TEST(EmulatorLaunch, SplitsLikeAWindowsProgram) {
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
      {"\"C:\\roms dir\\\"", {"C:\\roms dir\""}},   // \" is a quote taken as data
      {"a\\\\\\\\\"b c\"", {"a\\\\b c"}},           // 2n backslashes: n, and the quote groups
      {"a\\\\\\\"b", {"a\\\"b"}},                   // 2n+1: n and a literal quote
      {"\"a b\"c d", {"a bc", "d"}},
      {"\"a\"\"b c\"", {"a\"b", "c"}},             // a quote after a closing one is data
      {"\"/r/a b\"; $(touch pwned) `touch x`.gb\"", {"/r/a b;", "$(touch", "pwned)", "`touch", "x`.gb"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitWindowsCommandLine(c.line), c.args) << c.line.toStdString();
}

TEST_F(EmulatorTest, StartsTheProgramWithTheSplitArgumentsAndNoShell) {
  const QString hostile = Rom("a b\"; $(touch pwned) `touch x`.gb");
  QDir::setCurrent(Path("roms"));
  ASSERT_TRUE(StartEmulator(emulator_, EmulatorParameters(hostile, false)));
  const auto calls = WaitForCalls(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], SplitWindowsCommandLine(hostile));
  // bare, the blank splits and the quote in the name groups the rest: all of it data
  EXPECT_EQ(calls[0], (QStringList{Path("roms/a"), "b; $(touch pwned) `touch x`.gb"}));
  for (const char* made : {"pwned", "x", "x`.gb"}) {
    EXPECT_FALSE(QFile::exists(Path("roms/") + made)) << made;
    EXPECT_FALSE(QFile::exists(Path(made))) << made;
  }
  EXPECT_FALSE(StartEmulator(Path("no-such-emulator"), "x"));
}

}  // namespace
}  // namespace quelmix::testing
