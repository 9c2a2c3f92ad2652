/*
 * Runs the build command of the command line and compares its messages, its exit status and the
 * image bytes it produces. One group calls the command directly with a context made by hand and
 * writes to a file; the other passes whole command lines and flashes a simulated card. Flash tests
 * build the same list into a file as well, since that file gives the bytes the card should hold.
 * The last test uses separate processes, so that two builds can overlap on one data folder.
 */
#include <gtest/gtest.h>

#include "core/common/AppPaths.h"
#include "core/common/SettingsFile.h"
#include "core/cli/Cli.h"
#include "core/cli/CliRegistry.h"
#include "support/MultiBuildFixture.h"
#include "core/multibuild/MultiImage.h"
#include "support/TracedRun.h"

namespace quelmix::testing {
namespace {

// Calls the command found in the registry without going through the parsing of global options, so
// the menu program is passed in the context instead of as --gbpack.
class CliBuild : public MultiBuildTest {
protected:
  // Output is appended to out_ and err_, not replaced, so a test that runs the command more than
  // once and compares whole messages has to clear them in between.
  int Run(std::vector<std::string> args, const std::string& gbpack = "") {
    cli::CliContext ctx;
    ctx.args = std::move(args);
    ctx.gbpack = gbpack;
    ctx.out = [this](const std::string& s) { out_ += s; };
    ctx.err = [this](const std::string& s) { err_ += s; };
    for (const cli::CliCommand& c : cli::commands())
      if (c.name == "build") return c.run(ctx);
    // A missing command is recorded as a failure here, and -1 matches none of the statuses the
    // tests expect.
    ADD_FAILURE() << "no build command";
    return -1;
  }
  std::string p(const QString& name) const { return path(name).toStdString(); }
  void saveList(const MultiEntries& entries) { writeGameList(path("party.gls"), entries); }

  std::string out_, err_;
};

TEST_F(CliBuild, BuildsTheListIntoAFile) {
  const QString menu = rom("menu.gb", 32, 99);
  // The menu takes 32 KB and the games 64 and 32, which makes the 128K in the message; the image
  // holds them in that order without gaps.
  saveList({game("A", "64", rom("a.gb", 64, 1)), game("B", "32", rom("b.gb", 32, 2))});
  EXPECT_EQ(Run({p("party.gls"), p("party.gb")}, menu.toStdString()), 0) << err_;
  EXPECT_EQ(err_, "Menu + 2 roms. 128K.\nMulti-rom built to " + p("party.gb") + ".\n");
  EXPECT_EQ(out_, "");
  EXPECT_EQ(readFile(path("party.gb")), romBytes(99, 32 * 1024) + romBytes(1, 64 * 1024) + romBytes(2, 32 * 1024));
}

TEST_F(CliBuild, MenuProgramFromTheSettingsWhenNotGiven) {
  const QString menu = rom("menu.gb", 32, 98);
  {
    // The block ends the life of this settings object, after a flush, before the command runs and
    // looks up the menu program for itself.
    SettingsFile settings(AppPaths::settingsFile());
    settings.writeString("SETTINGS", "GBPack", menu);
    settings.flush();
  }
  saveList({game("A", "32", rom("a.gb", 32, 1)), game("B", "32", rom("b.gb", 32, 2))});
  EXPECT_EQ(Run({p("party.gls"), p("party.gb")}), 0) << err_;
  // Only the first 32 KB are compared, as this test is about which menu program was used: the 98
  // pattern can come only from the file named in the settings.
  EXPECT_EQ(readFile(path("party.gb")).left(32 * 1024), romBytes(98, 32 * 1024));

  // Clears the entry again, because FailuresAndUsage has a case that expects no menu program to be
  // set.
  SettingsFile(AppPaths::settingsFile()).writeString("SETTINGS", "GBPack", "");
}

TEST_F(CliBuild, FailuresAndUsage) {
  const QString menu = rom("menu.gb", 32, 99);
  const QString a = rom("a.gb", 32, 1);
  // This list stops after its fourth line although its counts announce two games, which is the
  // mismatch the first case expects to see reported.
  writeFile(path("cut.gls"), "2\r\n2\r\n0\r\nA\r\n");
  writeGameList(path("empty.gls"), {});
  // The second game names a file that is never created, so the list itself reads well and the
  // fault appears only when its ROMs are needed.
  writeGameList(path("gone.gls"), {game("A", "32", a), game("G", "32", path("gone.gb"))});
  struct Case {
    std::vector<std::string> args;
    std::string gbpack;
    int status;
    std::string error;
  } cases[] = {
      {{p("cut.gls"), p("o.gb")},
       menu.toStdString(),
       1,
       ("Game list " + path("cut.gls") + " ends after line 4, but its counts promise more lines.\n").toStdString()},
      {{p("empty.gls"), p("o.gb")}, menu.toStdString(), 1, "No games in list.\n"},
      {{p("gone.gls"), p("o.gb")}, menu.toStdString(), 1, ("File " + path("gone.gb") + " not found.\n").toStdString()},
      {{p("gone.gls"), p("o.gb")}, "", 1, std::string(kGBPackNotSet) + "\nGive the menu program with --gbpack FILE.\n"},
      {{p("gone.gls")}, menu.toStdString(), 2, ""},
      {{p("gone.gls"), "--fast"}, menu.toStdString(), 2, ""},
      {{"--flash", p("gone.gls")}, menu.toStdString(), 2, ""},
  };
  // Status 1 is a build that failed and must give exactly the expected text. Status 2 is a wrong
  // command line and must show the usage line. Neither may leave an output file behind.
  for (const Case& c : cases) {
    err_.clear();
    EXPECT_EQ(Run(c.args, c.gbpack), c.status) << err_;
    if (c.status == 1)
      EXPECT_EQ(err_, c.error);
    else
      EXPECT_NE(err_.find("Usage: quelmix build LIST.gls OUT.gb"), std::string::npos) << err_;
    EXPECT_FALSE(QFile::exists(path("o.gb")));
  }
}

// build --flash on the simulated 4Mb card, through the whole command line.
class CliBuildFlash : public MultiBuildTest {
protected:
  // The data folder is a setting of the whole process and --data-dir changes it, so it is saved
  // here and put back in TearDown for the tests that follow.
  void SetUp() override { dataDir_ = AppPaths::dataDir(); }
  void TearDown() override { AppPaths::setDataDir(dataDir_); }
  int Run(const QString& list) { return build(list, "--flash"); }
  // File and flash builds share one command line and differ only in the last word, so both make
  // the image from the same menu program and the same list.
  int build(const QString& list, const QString& target) {
    const std::vector<std::string> words{"--port",
                                         "sim",
                                         "--data-dir",
                                         p("data"),
                                         "--card",
                                         p("card"),
                                         "--chip",
                                         "4Mb",
                                         "--gbpack",
                                         rom("menu.gb", 32, 99).toStdString(),
                                         "build",
                                         list.toStdString(),
                                         target.toStdString()};
    // Both output streams go into out_, which is cleared on each call, so a check sees only the
    // latest run.
    out_.clear();
    return cli::runCliWords(
        words, [this](const std::string& s) { out_ += s; }, [this](const std::string& s) { out_ += s; }, false);
  }
  std::string p(const QString& name) const { return path(name).toStdString(); }
  // Game i is filled with pattern i + 1, which differs from game to game and from the menu's 99,
  // so a swapped or misplaced slot shows up in the bytes.
  MultiEntries games(int count) {
    MultiEntries games;
    for (int i = 0; i < count; ++i)
      games.push_back(game(QString::number(i), "128", rom(QString("g%1.gb").arg(i), 128, i + 1)));
    return games;
  }
  QString dataDir_;
  std::string out_;
};

TEST_F(CliBuildFlash, FlashesTheImageOrRefusesItsSize) {
  // Three games need 32 + 3 * 128 = 416 KB, which fits the 512 KB of a 4Mb card.
  writeGameList(path("three.gls"), games(3));
  EXPECT_EQ(Run(path("three.gls")), 0) << out_;
  EXPECT_EQ(out_.rfind("Using the simulated programmer (virtual card in " + p("card") + ").\n", 0), 0u) << out_;
  EXPECT_NE(out_.find("Flashing Multi-rom...\n"), std::string::npos) << out_;
  EXPECT_NE(out_.find("Flashed multi-rom OK.\n"), std::string::npos) << out_;
  EXPECT_EQ(flashImagesIn(path("data")), QStringList{}) << "the image outlived its flash";
  ASSERT_EQ(build(path("three.gls"), path("three.gb")), 0) << out_;
  const QByteArray image = readFile(path("three.gb"));
  ASSERT_EQ(image.size(), 416 * 1024);
  // The comparison stops at the length of the image, since the card's file may go on beyond it.
  EXPECT_EQ(readFile(path("card/flash.bin")).left(image.size()), image);

  // A fourth game brings the image to 544 KB, more than the card holds. The refusal has to come
  // before the flash is touched: the card must still hold the three-game image from the run above.
  writeGameList(path("four.gls"), games(4));
  EXPECT_EQ(Run(path("four.gls")), 1) << out_;
  EXPECT_NE(out_.find("filesize error!"), std::string::npos) << out_;
  EXPECT_NE(out_.find("Failed to flash rom."), std::string::npos) << out_;
  EXPECT_EQ(readFile(path("card/flash.bin")).left(image.size()), image);
  EXPECT_EQ(flashImagesIn(path("data")), QStringList{}) << "a failed flash left its image";
}

// Two builds straight into the flash at once on one data folder, each with its own list and its
// own card: the first is held in the middle of its flash (its trace read only so far) while the
// second builds and flashes whole. Each card holds its own list's image, and no image is left.
TEST_F(CliBuildFlash, TwoAtOnceOnOneDataFolderFlashEachItsOwnImage) {
  writeGameList(path("first.gls"), games(3));
  MultiEntries others;
  // Patterns 40 and 41 appear nowhere in the first list, and two games make 32 + 256 = 288 KB
  // against 416, so the two images differ in both content and length.
  for (int i = 0; i < 2; ++i)
    others.push_back(game("O" + QString::number(i), "128", rom(QString("o%1.gb").arg(i), 128, 40 + i)));
  writeGameList(path("second.gls"), others);
  const std::string menu = rom("menu.gb", 32, 99).toStdString();
  // Both command lines name the same data folder but different cards, so the data folder is where
  // the two runs could get in each other's way.
  auto words = [&](const char* card, const char* list) {
    return std::vector<std::string>{"--port", "sim",      "--data-dir", p("data"), "--card", p(card),  "--chip",
                                    "4Mb",    "--gbpack", menu,         "build",   p(list),  "--flash"};
  };
  test::TracedRun first(QUELMIX_BINARY, words("card1", "first.gls"), p("first.fifo"));
  ASSERT_TRUE(first.started());
  // A card check and an erase take some thousands of lines: a megabyte in, the image is being
  // written to the flash, and its verify pass reads the file again later.
  ASSERT_TRUE(first.readUntil([&] { return first.traced() > (1 << 20); })) << first.err().toStdString();
  // The second run must be finished before the first is: finishing the first earlier would let it
  // complete its flash and take away the overlap.
  test::TracedRun second(QUELMIX_BINARY, words("card2", "second.gls"), p("second.fifo"));
  EXPECT_EQ(second.finish(), 0) << second.err().toStdString();
  EXPECT_EQ(first.finish(), 0) << first.err().toStdString();
  EXPECT_TRUE(first.err().contains("Flashed multi-rom OK.\n")) << first.err().toStdString();
  EXPECT_TRUE(second.err().contains("Flashed multi-rom OK.\n")) << second.err().toStdString();
  EXPECT_EQ(flashImagesIn(path("data")), QStringList{});

  // The expected images are built only now, after both processes have ended, so these builds
  // cannot disturb the runs being tested.
  for (const auto& [list, card] : {std::pair{"first", "card1"}, std::pair{"second", "card2"}}) {
    ASSERT_EQ(build(path(QString(list) + ".gls"), path(QString(list) + ".gb")), 0) << out_;
    const QByteArray image = readFile(path(QString(list) + ".gb"));
    EXPECT_EQ(readFile(path(QString(card) + "/flash.bin")).left(image.size()), image) << card << " holds another image";
  }
}

}  // namespace
}  // namespace quelmix::testing
