// The progress bar on terminals of any width: one row, never up to the last column, and gone
// once the operation ends.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/cli/Cli.h"
#include "core/cli/CliCartSession.h"
#include "support/RomBuilder.h"
#include "support/TerminalRows.h"

namespace quelmix {
namespace {

using cli::BarFigures;
using cli::barText;

const BarFigures kFlash{"Flash:", 12, 64, true, true, 45.3, 40};
const BarFigures kVerify{"Verify:", 128, 128, true, true, 1234.5, 754};
const BarFigures kBackup{"Backup:", 3, 64, true, false, 51.2, 65};  // a real port: no "real:"
const BarFigures kFirst{"Flash:", 1, 64, false, true, 0, 0};        // no rate yet

TEST(ProgressBar, ANarrowTerminalLosesTheRateThenCellsThenTheTimeThenTheBar) {
  struct Case {
    BarFigures figures;
    int columns;
    const char* shows;
  };
  const Case cases[] = {
      // 80 columns and more: the texts as they always were.
      {kFlash, 200, "Flash: [#####                         ] 12/64  real: 45.3 KB/s, 0:40 left"},
      {kFlash, 80, "Flash: [#####                         ] 12/64  real: 45.3 KB/s, 0:40 left"},
      {kFlash, 74, "Flash: [#####                         ] 12/64  real: 45.3 KB/s, 0:40 left"},
      {kVerify, 80, "Verify: [##############################] 128/128  real: 1234.5 KB/s, 12:34 left"},
      {kBackup, 80, "Backup: [#                             ] 3/64  51.2 KB/s, 1:05 left"},
      {kFirst, 80, "Flash: [                              ] 1/64"},
      // The rate goes first.
      {kFlash, 73, "Flash: [#####                         ] 12/64  real: 0:40 left"},
      {kFlash, 63, "Flash: [#####                         ] 12/64  real: 0:40 left"},
      {kBackup, 60, "Backup: [#                             ] 3/64  1:05 left"},
      // Then the bar gets shorter, down to 10 cells.
      {kFlash, 60, "Flash: [#####                      ] 12/64  real: 0:40 left"},
      {kFlash, 43, "Flash: [#         ] 12/64  real: 0:40 left"},
      {kFirst, 30, "Flash: [               ] 1/64"},
      {kFirst, 25, "Flash: [          ] 1/64"},
      // Then the time left goes.
      {kFlash, 42, "Flash: [#         ] 12/64"},
      {kFlash, 26, "Flash: [#         ] 12/64"},
      // Then the bar: the task and the count remain.
      {kFlash, 25, "Flash: 12/64"},
      {kFirst, 24, "Flash: 1/64"},
      {kFlash, 13, "Flash: 12/64"},
      // Then nothing.
      {kFlash, 12, ""},
      {kFlash, 1, ""},
      {kFlash, 0, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(barText(c.figures, c.columns), c.shows) << c.figures.task << " on " << c.columns << " columns";
}

TEST(ProgressBar, NeverReachesTheLastColumn) {
  for (const BarFigures& figures : {kFlash, kVerify, kBackup, kFirst, BarFigures{"", 0, 4, false, false, 0, 0}}) {
    for (int columns = 1; columns <= 250; ++columns) {
      const std::string text = barText(figures, columns);
      EXPECT_LT(int(text.size()), columns) << text;
      EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    }
  }
}

// A whole flash in this process, its stderr a terminal of the given columns.
class ProgressBarRun : public testing::Test {
protected:
  void SetUp() override {
    rom = test::RomBuilder().title("WIDE").romSizeCode(5).write(dir.path(), "wide.gb");  // 1 MB: 64 banks
  }
  std::string flash(const std::function<int()>& barWidth) {
    cli::CliIo io;
    std::string err;
    io.out = [](const std::string&) {};
    io.err = [&](const std::string& text) { err += text; };
    io.terminal = true;
    io.barWidth = barWidth;
    const std::string folder = dir.path().toStdString();
    EXPECT_EQ(cli::runCliWords({"--data-dir", folder, "--card", folder + "/card", "--port", "sim", "--yes", "flash",
                                rom.toStdString()},
                               io),
              0)
        << err;
    return err;
  }
  QTemporaryDir dir;
  QString rom;
};

TEST_F(ProgressBarRun, EveryBarFitsAndNoneStaysOnTheScreen) {
  struct Case {
    int columns;  // 0: no width given
    const char* lastBar;
  };
  const Case cases[] = {
      {20, "Verify: 64/64"},
      {40, "Verify: [##########] 64/64"},
      {80, "Verify: [##############################] 64/64  real: "},
      {200, "Verify: [##############################] 64/64  real: "},
      {0, "Verify: [##############################] 64/64  real: "},
  };
  for (const Case& c : cases) {
    const int columns = c.columns ? c.columns : 80;
    const std::string err = flash(c.columns ? std::function<int()>([&] { return c.columns; }) : nullptr);
    const std::vector<std::string> bars = test::barsIn(err);
    ASSERT_GE(bars.size(), 128u) << "a bar for each bank of both passes on " << columns << " columns:\n" << err;
    const std::vector<std::string> wide = test::barsOfAtLeast(bars, std::size_t(columns));
    EXPECT_TRUE(wide.empty()) << "bars of " << columns << " columns or more: " << test::countAndFirst(wide);
    EXPECT_EQ(bars.back().rfind(c.lastBar, 0), 0u) << bars.back() << " on " << columns << " columns";
    const std::vector<std::string> left = test::barsLeft(err, columns);
    EXPECT_TRUE(left.empty()) << "rows that still hold a bar on " << columns
                              << " columns: " << test::countAndFirst(left);
    EXPECT_NE(err.find("Flashed rom from "), std::string::npos) << err;
  }
}

TEST_F(ProgressBarRun, AResizedTerminalGetsBarsOfItsNewWidth) {
  struct Case {
    int from, to;
  };
  for (const Case c : {Case{40, 100}, Case{100, 30}}) {
    // The width is asked for each bar drawn: the first ten bars see the old width.
    int asked = 0;
    const std::string err = flash([&] { return ++asked <= 10 ? c.from : c.to; });
    const std::vector<std::string> bars = test::barsIn(err);
    ASSERT_EQ(int(bars.size()), asked) << err;
    const std::vector<std::string> before(bars.begin(), bars.begin() + std::min<std::size_t>(10, bars.size()));
    const std::vector<std::string> after(bars.begin() + int(before.size()), bars.end());
    EXPECT_EQ(test::countAndFirst(test::barsOfAtLeast(before, std::size_t(c.from))), "none");
    EXPECT_EQ(test::countAndFirst(test::barsOfAtLeast(after, std::size_t(c.to))), "none");
    EXPECT_EQ(bars.back().size() > bars.front().size(), c.to > c.from) << bars.front() << "\n" << bars.back();
    // A shorter bar leaves nothing of the longer one before it (the rows are as wide as the
    // wider terminal: the terminal had those columns when the longer bars were drawn).
    const std::vector<std::string> shown = test::shownBars(err, std::max(c.from, c.to));
    ASSERT_EQ(shown.size(), bars.size());
    std::vector<std::string> withRest;
    for (std::size_t i = 0; i < bars.size(); ++i)
      if (shown[i] != bars[i]) withRest.push_back(shown[i]);
    EXPECT_EQ(test::countAndFirst(withRest), "none");
    EXPECT_EQ(test::countAndFirst(test::barsLeft(err, std::max(c.from, c.to))), "none");
  }
}

}  // namespace
}  // namespace quelmix
