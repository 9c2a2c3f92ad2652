/*
 * Runs the build command at three depths. CliBuild calls the command's function in this process
 * with a context of its own and checks the status, the error text and the file built.
 * CliBuildFlash sends whole command lines through the parser and compares the virtual card's flash
 * file with an image built separately from the same list. Its last test starts two real processes
 * on one data folder. The files lie in the fixture's temporary folder, but the settings and the
 * data folder are shared by the whole process and have to be put back.
 */
#include <gtest/gtest.h>

#include "common/AppPaths.h"
#include "common/RegIniFile.h"
#include "cli/Cli.h"
#include "cli/CliRegistry.h"
#include "multibuild/MultiBuildFixture.h"
#include "multibuild/MultiImage.h"
#include "support/TracedRun.h"

namespace quelmix::testing {
namespace {

class CliBuild : public MultiBuildTest {
protected:
  // An empty gbpack stands for a menu program not given on the command line, so the command falls
  // back to the settings. Output is appended to out_ and err_, which a test making several runs
  // has to clear itself.
  int Run(std::vector<std::string> args, const std::string& gbpack = "") {
    cli::CliContext ctx;
    ctx.args = std::move(args);
    ctx.gbpack = gbpack;
    ctx.out = [this](const std::string& s) { out_ += s; };
    ctx.err = [this](const std::string& s) { err_ += s; };
    for (const cli::CliCommand& c : cli::Commands())
      if (c.name == "build") return c.run(ctx);
    // -1 is none of the statuses 0, 1 and 2 the tests expect, so a missing command cannot pass for
    // a result.
    ADD_FAILURE() << "no build command";
    return -1;
  }
  std::string P(const QString& name) const { return Path(name).toStdString(); }
  void SaveList(const MultiEntries& entries) { WriteGameList(Path("party.gls"), entries); }

  std::string out_, err_;
};

TEST_F(CliBuild, BuildsTheListIntoAFile) {
  const QString menu = Rom("menu.gb", 32, 99);
  SaveList({Game("A", "64", Rom("a.gb", 64, 1)), Game("B", "32", Rom("b.gb", 32, 2))});
  EXPECT_EQ(Run({P("party.gls"), P("party.gb")}, menu.toStdString()), 0) << err_;
  EXPECT_EQ(err_, "Menu + 2 roms. 128K.\nMulti-rom built to " + P("party.gb") + ".\n");
  EXPECT_EQ(out_, "");
  // The menu comes first and the games follow in list order: 32 + 64 + 32 = 128 KB, the size
  // reported above.
  EXPECT_EQ(ReadFile(Path("party.gb")), RomBytes(99, 32 * 1024) + RomBytes(1, 64 * 1024) + RomBytes(2, 32 * 1024));
}

TEST_F(CliBuild, MenuProgramFromTheSettingsWhenNotGiven) {
  const QString menu = Rom("menu.gb", 32, 98);
  {
    // The block flushes and closes these settings before Run, which has to find the value in the
    // file.
    TRegIniFile settings(AppPaths::SettingsFile());
    settings.WriteString("SETTINGS", "GBPack", menu);
    settings.Flush();
  }
  SaveList({Game("A", "32", Rom("a.gb", 32, 1)), Game("B", "32", Rom("b.gb", 32, 2))});
  EXPECT_EQ(Run({P("party.gls"), P("party.gb")}), 0) << err_;
  EXPECT_EQ(ReadFile(Path("party.gb")).left(32 * 1024), RomBytes(98, 32 * 1024));

  // Emptied again because the settings outlive this test, while the menu file goes away with the
  // temporary folder.
  TRegIniFile(AppPaths::SettingsFile()).WriteString("SETTINGS", "GBPack", "");
}

TEST_F(CliBuild, FailuresAndUsage) {
  const QString menu = Rom("menu.gb", 32, 99);
  const QString a = Rom("a.gb", 32, 1);
  // The file stops after four lines, fewer than its counts call for, and the expected message
  // names that line.
  WriteFile(Path("cut.gls"), "2\r\n2\r\n0\r\nA\r\n");
  WriteGameList(Path("empty.gls"), {});
  // Used with and without a menu program: without one, the missing menu is reported rather than
  // the missing game.
  WriteGameList(Path("gone.gls"), {Game("A", "32", a), Game("G", "32", Path("gone.gb"))});
  struct Case {
    // Status 1 is a build that failed, with its exact message in error. Status 2 is wrong usage,
    // where error is left empty and only the usage text is looked for.
    std::vector<std::string> args;
    std::string gbpack;
    int status;
    std::string error;
  } cases[] = {
      {{P("cut.gls"), P("o.gb")}, menu.toStdString(), 1,
       ("Game list " + Path("cut.gls") + " ends after line 4, but its counts promise more lines.\n").toStdString()},
      {{P("empty.gls"), P("o.gb")}, menu.toStdString(), 1, "No games in list.\n"},
      {{P("gone.gls"), P("o.gb")}, menu.toStdString(), 1, ("File " + Path("gone.gb") + " not found.\n").toStdString()},
      {{P("gone.gls"), P("o.gb")}, "", 1, std::string(kGBPackNotSet) + "\n"},
      {{P("gone.gls")}, menu.toStdString(), 2, ""},
      {{P("gone.gls"), "--fast"}, menu.toStdString(), 2, ""},
      {{"--flash", P("gone.gls")}, menu.toStdString(), 2, ""},
  };
  for (const Case& c : cases) {
    err_.clear();
    EXPECT_EQ(Run(c.args, c.gbpack), c.status) << err_;
    if (c.status == 1)
      EXPECT_EQ(err_, c.error);
    else
      EXPECT_NE(err_.find("Usage: quelmix build LIST.gls OUT.gb"), std::string::npos) << err_;
    // Checked after every row: neither a failed build nor wrong usage may leave an output file.
    EXPECT_FALSE(QFile::exists(Path("o.gb")));
  }
}

// build --flash on the simulated 4Mb card, through the whole command line.
class CliBuildFlash : public MultiBuildTest {
protected:
  // The --data-dir option changes the data folder of this very process, so it is saved here and
  // restored in TearDown.
  void SetUp() override { dataDir_ = AppPaths::DataDir(); }
  void TearDown() override { AppPaths::SetDataDir(dataDir_); }
  int Run(const QString& list) { return Build(list, "--flash"); }
  // The target is either --flash or the path of an output file, so the same words also build the
  // image to compare with. Both output streams are gathered in out_, which starts empty on each
  // call.
  int Build(const QString& list, const QString& target) {
    const std::vector<std::string> words{"--port", "sim", "--data-dir", P("data"), "--card", P("card"), "--chip", "4Mb",
                                         "--gbpack", Rom("menu.gb", 32, 99).toStdString(), "build", list.toStdString(),
                                         target.toStdString()};
    out_.clear();
    return cli::RunCliWords(words, [this](const std::string& s) { out_ += s; }, [this](const std::string& s) { out_ += s; }, false);
  }
  std::string P(const QString& name) const { return Path(name).toStdString(); }
  MultiEntries Games(int count) {
    MultiEntries games;
    // Seeds start at 1, so each game differs from the others and from the menu's 99.
    for (int i = 0; i < count; ++i) games.push_back(Game(QString::number(i), "128", Rom(QString("g%1.gb").arg(i), 128, i + 1)));
    return games;
  }
  QString dataDir_;
  std::string out_;
};

TEST_F(CliBuildFlash, FlashesTheImageOrRefusesItsSize) {
  WriteGameList(Path("three.gls"), Games(3));
  EXPECT_EQ(Run(Path("three.gls")), 0) << out_;
  // rfind with position 0 matches only at the very start, so this line must come before everything
  // else.
  EXPECT_EQ(out_.rfind("Using the simulated programmer (virtual card in " + P("card") + ").\n", 0), 0u) << out_;
  EXPECT_NE(out_.find("Flashing Multi-rom...\n"), std::string::npos) << out_;
  EXPECT_NE(out_.find("Flashed multi-rom OK.\n"), std::string::npos) << out_;
  EXPECT_EQ(FlashImagesIn(Path("data")), QStringList{}) << "the image outlived its flash";
  // The expected image is built after the flash: 32 + 3 * 128 = 416 KB, which fits the 512 KB
  // chip.
  ASSERT_EQ(Build(Path("three.gls"), Path("three.gb")), 0) << out_;
  const QByteArray image = ReadFile(Path("three.gb"));
  ASSERT_EQ(image.size(), 416 * 1024);
  EXPECT_EQ(ReadFile(Path("card/flash.bin")).left(image.size()), image);

  WriteGameList(Path("four.gls"), Games(4));
  EXPECT_EQ(Run(Path("four.gls")), 1) << out_;
  EXPECT_NE(out_.find("filesize error!"), std::string::npos) << out_;
  EXPECT_NE(out_.find("Failed to flash rom."), std::string::npos) << out_;
  // Four games make 544 KB. The refused flash must leave the first image on the card, whose file
  // persists between the runs.
  EXPECT_EQ(ReadFile(Path("card/flash.bin")).left(image.size()), image);
  EXPECT_EQ(FlashImagesIn(Path("data")), QStringList{}) << "a failed flash left its image";
}

// Two builds straight into the flash at once on one data folder, each with its own list and its
// own card: the first is held in the middle of its flash (its trace read only so far) while the
// second builds and flashes whole. Each card holds its own list's image, and no image is left.
TEST_F(CliBuildFlash, TwoAtOnceOnOneDataFolderFlashEachItsOwnImage) {
  WriteGameList(Path("first.gls"), Games(3));
  MultiEntries others;
  // Seeds 40 and 41 are not used by the first list, so a mix-up of the two images shows.
  for (int i = 0; i < 2; ++i) others.push_back(Game("O" + QString::number(i), "128", Rom(QString("o%1.gb").arg(i), 128, 40 + i)));
  WriteGameList(Path("second.gls"), others);
  const std::string menu = Rom("menu.gb", 32, 99).toStdString();
  auto words = [&](const char* card, const char* list) {
    return std::vector<std::string>{"--port", "sim", "--data-dir", P("data"), "--card", P(card), "--chip", "4Mb",
                                    "--gbpack", menu, "build", P(list), "--flash"};
  };
  test::TracedRun first(QUELMIX_BINARY, words("card1", "first.gls"), P("first.fifo"));
  ASSERT_TRUE(first.Started());
  // A card check and an erase take some thousands of lines: a megabyte in, the image is being
  // written to the flash, and its verify pass reads the file again later.
  ASSERT_TRUE(first.ReadUntil([&] { return first.Traced() > (1 << 20); })) << first.Err().toStdString();
  test::TracedRun second(QUELMIX_BINARY, words("card2", "second.gls"), P("second.fifo"));
  // The second is finished first on purpose. Nothing reads the first one's trace meanwhile, which
  // holds it in mid-flash until its own Finish.
  EXPECT_EQ(second.Finish(), 0) << second.Err().toStdString();
  EXPECT_EQ(first.Finish(), 0) << first.Err().toStdString();
  EXPECT_TRUE(first.Err().contains("Flashed multi-rom OK.\n")) << first.Err().toStdString();
  EXPECT_TRUE(second.Err().contains("Flashed multi-rom OK.\n")) << second.Err().toStdString();
  EXPECT_EQ(FlashImagesIn(Path("data")), QStringList{});

  for (const auto& [list, card] : {std::pair{"first", "card1"}, std::pair{"second", "card2"}}) {
    // Built only now, when both processes have ended, to get the image each card should hold.
    ASSERT_EQ(Build(Path(QString(list) + ".gls"), Path(QString(list) + ".gb")), 0) << out_;
    const QByteArray image = ReadFile(Path(QString(list) + ".gb"));
    EXPECT_EQ(ReadFile(Path(QString(card) + "/flash.bin")).left(image.size()), image) << card << " holds another image";
  }
}

}  // namespace
}  // namespace quelmix::testing
