/*
 * Checks the text format of a saved game list by writing it, reading it back and feeding the
 * reader damaged copies. A list is one value per line: the number of entries, then for each entry
 * its sub-item count, its number, its caption and its sub-items. The counts tell the reader where
 * an entry ends, so the tests cut or spoil files at different lines and compare both the error
 * text and the entries left behind.
 */
#include <gtest/gtest.h>

#include "core/common/QuelmixError.h"
#include "support/MultiBuildFixture.h"

namespace quelmix::testing {
namespace {

class ListFile : public MultiBuildTest {
protected:
  // The caller owns entries, so what was read before a throw can still be checked after the error
  // text is returned.
  std::string loadError(const QByteArray& content, MultiEntries& entries) {
    writeFile(path("list.gls"), content);
    try {
      readGameList(path("list.gls"), entries);
    } catch (const QuelmixError& e) {
      return e.what();
    }
    return "no error";
  }
};

TEST_F(ListFile, TwoGamesAreElevenLinesEachEndedByCrLf) {
  // One count line plus two entries of 3 + 2 lines makes the eleven.
  writeGameList(path("two.gls"),
                {game("Tetris", "32", "/roms/tetris.gb", 0), game("Zelda DX", "1024", "/roms/zelda dx.gbc", 1)});
  EXPECT_EQ(readFile(path("two.gls")),
            "2\r\n2\r\n0\r\nTetris\r\n32\r\n/roms/tetris.gb\r\n2\r\n1\r\nZelda DX\r\n1024\r\n/roms/zelda dx.gbc\r\n");
}

TEST_F(ListFile, SavedAndLoadedBackUnchanged) {
  // Sub-item counts of 2, 3 and 0 show that the count line, not a fixed layout, drives the reader.
  const MultiEntries saved{game("Pokémon Gelb", "1024", "/roms/gelb.gb", 2), game("a", "0", "/r/a.gb", 0),
                           MultiEntry{"Odd", 7, {"64", "/r/odd.gb", "extra"}}, MultiEntry{"Bare", 1, {}}};
  writeGameList(path("l.gls"), saved);
  MultiEntries loaded;
  readGameList(path("l.gls"), loaded);
  EXPECT_EQ(loaded, saved);
}

TEST_F(ListFile, ReadsLfOnlyAndAMissingLastLineEnd) {
  MultiEntries loaded;
  EXPECT_EQ(loadError("1\n2\n0\nTetris\n32\n/r/t.gb", loaded), "no error");
  EXPECT_EQ(loaded, (MultiEntries{game("Tetris", "32", "/r/t.gb")}));
}

TEST_F(ListFile, MalformedFileKeepsWhatWasRead) {
  const QString file = path("list.gls");
  // Each case appends the number of lines present: 10 when the second entry has one of its two
  // sub-items, 0 for an empty file.
  const std::string shortText = ("Game list " + file + " ends after line ").toStdString();
  struct Case {
    QByteArray content;
    std::string error;
    MultiEntries kept;
  } cases[] = {
      // cut in the second entry's sub-items: the entry is there with what it had
      {"2\r\n2\r\n0\r\nA\r\n32\r\n/r/a.gb\r\n2\r\n1\r\nB\r\n64\r\n",
       shortText + "10, but its counts promise more lines.",
       {game("A", "32", "/r/a.gb"), MultiEntry{"B", 1, {"64"}}}},
      // cut before the second entry's caption
      {"2\r\n2\r\n0\r\nA\r\n32\r\n/r/a.gb\r\n2\r\n",
       shortText + "7, but its counts promise more lines.",
       {game("A", "32", "/r/a.gb"), MultiEntry{"", 0, {}}}},
      {"", shortText + "0, but its counts promise more lines.", {}},
      {"two\r\n", ("Game list " + file + ", line 1: \"two\" is not a decimal number.").toStdString(), {}},
      {"1\r\n2\r\n$1F\r\nA\r\n",
       ("Game list " + file + ", line 3: \"$1F\" is not a decimal number.").toStdString(),
       {MultiEntry{"", 0, {}}}},
  };
  for (const Case& c : cases) {
    MultiEntries entries{game("stale", "1", "/x")};
    EXPECT_EQ(loadError(c.content, entries), c.error);
    EXPECT_EQ(entries, c.kept) << c.error;
  }
}

TEST_F(ListFile, UnreadableOrUnwritableFileIsAClearError) {
  MultiEntries entries;
  try {
    readGameList(path("none.gls"), entries);
    FAIL();
  } catch (const QuelmixError& e) {
    EXPECT_EQ(e.what(), ("Failed to open " + path("none.gls")).toStdString());
  }
  EXPECT_THROW(writeGameList(path("nodir/l.gls"), {}), QuelmixError);
}

TEST_F(ListFile, ValueWithALineBreakIsRefusedAndTheOldFileKept) {
  writeFile(path("l.gls"), "0\r\n");
  // Written out, this path would fill two lines and shift every value after it.
  EXPECT_THROW(writeGameList(path("l.gls"), {game("A", "32", "/r/two\nlines.gb")}), QuelmixError);
  EXPECT_EQ(readFile(path("l.gls")), "0\r\n");
}

}  // namespace
}  // namespace quelmix::testing
