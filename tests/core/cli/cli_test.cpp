/*
 * Drives the program's command line end to end and compares exit status, stdout and stderr with
 * expected text. Most tests call the command entry point inside this process, through a fixture
 * that gives each test a fresh data folder and, by default, a simulated programmer; the last three
 * start the built binary with no display in its environment. Expected text is written with
 * placeholders that are filled in after the command has run. The runs of one test share the
 * folder, the virtual card and the process-wide options, so their order matters. Status 0 is
 * success, 1 a failed command, 2 a usage error and -1 a request to open the window.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <regex>

#include "core/common/SharedOptions.h"
#include "core/cart/CartHeader.h"
#include "core/cart/RomChecks.h"
#include "core/cart/PortSetting.h"
#include "core/cli/Cli.h"
#include "support/RomBuilder.h"

namespace quelmix {
namespace {

using test::readFile;
using test::RomBuilder;
using test::writeFile;

struct Outcome {
  int status = 0;
  std::string out;
  std::string err;
};

// A command line run in this process against its own data folder and virtual card.
class Cli : public testing::Test {
protected:
  // The fixture's own options come first and the words of the line after them. The line is
  // expanded before it is split, so a placeholder may stand inside a word. Text from both
  // callbacks is collected in the Outcome, and the time in a snapshot's name is then replaced by
  // TIME, but only in a path that follows "kept in".
  Outcome run(const std::string& line) {
    // --yes: these tables mean every erase and overwrite they ask for.
    std::vector<std::string> words{"--data-dir", folder(), "--card", folder() + "/card", "--yes"};
    // An empty port adds no --port at all, which is different from naming the simulator: tests of
    // the stored setting and of the options handed to the window depend on that.
    if (!port.empty()) words.insert(words.end(), {"--port", port});
    for (const std::string& w : split(expand(line))) words.push_back(w);
    Outcome o;
    o.status = cli::runCliWords(
        words, [&](const std::string& t) { o.out += t; }, [&](const std::string& t) { o.err += t; }, false);
    // A snapshot's name holds the time it was taken.
    o.err = std::regex_replace(o.err, std::regex(R"((kept in [^\n]*/)sram-\d{8}-\d{6}-\d{3}(-\d+)?\.sav)"),
                               "$1sram-TIME.sav");
    return o;
  }
  std::string folder() const { return dir.path().toStdString(); }
  // $D is the test's folder; $SIM the line that says the simulated programmer answers; $SUMS{FILE}
  // the checksum and hash lines a flash or backup of FILE closes with (their values are tested
  // against other programs elsewhere).
  std::string expand(std::string text) const {
    // The order of the three loops matters. The text put in for $SIM itself contains $D, so $SIM
    // must go first; $D must be resolved before $SUMS, because the name in the braces is opened as
    // a file.
    for (std::size_t at; (at = text.find("$SIM")) != std::string::npos;)
      text.replace(at, 4, "Using the simulated programmer (virtual card in $D/card).");
    for (std::size_t at; (at = text.find("$D")) != std::string::npos;) text.replace(at, 2, folder());
    // The name starts 6 characters after the match, the length of "$SUMS{", and ends before the
    // closing brace, which must be there. The file is read at this moment, so it must already
    // exist when the text is expanded. The replacement ends with its own newline, so a table
    // writes none after the brace.
    for (std::size_t at; (at = text.find("$SUMS{")) != std::string::npos;) {
      const std::size_t end = text.find('}', at);
      const RomChecks c = checkRom(readFile(QString::fromStdString(text.substr(at + 6, end - at - 6))));
      text.replace(at, end + 1 - at, headerChecksumLine(c) + "\n" + globalChecksumLine(c) + "\n" + hashLine(c) + "\n");
    }
    return text;
  }
  // Splits at spaces only, with no quoting, so a file name in a test line can't contain a space.
  // Runs of spaces give no empty words, and an empty line gives no words, which is how a start
  // without a command is tested.
  static std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    for (char c : line) {
      if (c == ' ') {
        if (!word.empty()) words.push_back(word);
        word.clear();
      } else {
        word += c;
      }
    }
    // The last word has no space after it and is added here.
    if (!word.empty()) words.push_back(word);
    return words;
  }
  // options() outlives the fixture, so without this reset a port, trace or simulator choice made
  // by one test would carry over into the next one in the same process.
  void TearDown() override { options() = SharedOptions{}; }

  // Each test has its own fixture object, so it starts with an empty folder; the folder is removed
  // with the object.
  QTemporaryDir dir;
  std::string port = "sim";  // --port of every run; empty: none, the stored setting holds
};

// Messages go to stderr; data and reports (check's chip line, --version) to stdout.
struct Golden {
  // All three strings may hold placeholders: run() expands the line, runTable() the messages and
  // the data.
  const char* line;
  const char* messages;
  int status;
  // Rows that leave this out still check stdout: they require it to be empty.
  const char* data = "";
};

// Each table runs in order on one data folder and one virtual card.
void runTable(Cli& cli, std::initializer_list<Golden> table, const std::function<Outcome(const std::string&)>& run,
              const std::function<std::string(std::string)>& expand) {
  // The expected text is expanded after the run, not before. A row such as "backup $D/back.gb" can
  // therefore ask for $SUMS of a file that the same row creates.
  for (const Golden& g : table) {
    const Outcome o = run(g.line);
    // EXPECT lets the later rows run after a mismatch. Since they share one card, a failure early
    // in a table can cause others further down, so read the first one first.
    EXPECT_EQ(o.err, expand(g.messages)) << g.line;
    EXPECT_EQ(o.out, expand(g.data)) << g.line;
    EXPECT_EQ(o.status, g.status) << g.line;
  }
  (void)cli;
}

// Variadic because the preprocessor splits the braced rows at their commas; __VA_ARGS__ joins them
// again. The lambdas give the free function access to run() and expand(), which are protected
// members of the fixture.
#define TABLE(...)                                                           \
  runTable(                                                                  \
      *this, {__VA_ARGS__}, [this](const std::string& l) { return run(l); }, \
      [this](std::string s) { return expand(s); })

TEST_F(Cli, RomRoundTripOn16MbCard) {
  RomBuilder().romSizeCode(1).write(dir.path(), "game.gb");
  RomBuilder().banks(1).write(dir.path(), "small.gb");
  // The backup must come before the erase, as the last row depends on a chip without a game.
  // small.gb has one bank of 16384 bytes, half of the 32 KB minimum, so it is refused by size.
  TABLE({"check", "$SIM\nGBExchanger Found.\n", 0, "Flash Ram: 16Mb\n"},
        {"flash $D/game.gb",
         "$SIM\nFlash Cart...\nFlashed rom from $D/game.gb.\n"
         "On the real programmer this would take about 22.0 s (direct port I/O) to 22.3 s (ppdev).\n"
         "$SUMS{$D/game.gb}",
         0},
        {"backup $D/back.gb", "$SIM\nBackup Rom...\nRom backed-up to $D/back.gb.\n$SUMS{$D/back.gb}", 0},
        {"flash $D/small.gb",
         "$SIM\nFlash Cart...\nfilesize error!\nThe file has 16384 bytes; the 16Mb chip takes 32 KB to 2048 KB, in "
         "steps of 32 KB.\n"
         "Failed to flash rom.\n",
         1},
        {"flash $D/none.gb", "$SIM\nFlash Cart...\nCannot open file $D/none.gb: No such file or directory\n", 1},
        {"erase flash",
         "$SIM\nErasing Flash Rom...\nErase Flash Rom OK.\n"
         "On the real programmer this would take about 20.8 s (direct port I/O) to 20.8 s (ppdev).\n",
         0},
        {"backup $D/empty.gb", "$SIM\nBackup Rom...\nNo gameboy game present.\nFailed to back-up rom.\n", 1});
  // Equal checksum lines alone would not show which bytes came back, so the whole files are
  // compared.
  EXPECT_EQ(readFile(dir.filePath("back.gb")), readFile(dir.filePath("game.gb")));
  // A backup that finds no game must not leave an empty or partial file behind.
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("empty.gb")));
}

TEST_F(Cli, ChipChoiceAndChipSizeBackup) {
  RomBuilder().romSizeCode(1).write(dir.path(), "game.gb");
  // Only the first row names the chip. The later rows run without --chip and so show that the
  // choice is stored with the card.
  TABLE({"--chip 4Mb check", "$SIM\nGBExchanger Found.\n", 0, "Flash Ram: 4Mb\n"},
        {"flash $D/game.gb",
         "$SIM\nFlash Cart...\nFlashed rom from $D/game.gb.\n"
         "On the real programmer this would take about 1.9 s (direct port I/O) to 2.0 s (ppdev).\n"
         "$SUMS{$D/game.gb}",
         0},
        {"check", "$SIM\nGBExchanger Found.\n", 0, "Flash Ram: 4Mb\n"},  // the stored card keeps its chip
        {"backup $D/whole.gb --chip-size",
         "$SIM\nBackup Rom...\nRom backed-up to $D/whole.gb.\n"
         "On the real programmer this would take about 2.2 s (direct port I/O) to 2.3 s (ppdev).\n"
         "$SUMS{$D/whole.gb}",
         0});
  // The whole chip, not just the game: 4 Mbit is 4 * 1024 * 1024 / 8 = 524288 bytes.
  EXPECT_EQ(QFileInfo(dir.filePath("whole.gb")).size(), 524288);

  // Another chip asked for: the 4Mb card, game and SRAM, is put aside whole and named.
  const Outcome swap = run("--chip none check");
  // The names of the folder and the snapshot can't be predicted, so they are looked up by pattern,
  // and this run is checked by hand instead of in a table. The card in use is named plain "card"
  // and doesn't match.
  const QStringList aside = QDir(dir.path()).entryList({"card-4Mb-*"}, QDir::Dirs);
  const QStringList snapshots = QDir(dir.filePath("snapshots")).entryList({"sram-*.sav"}, QDir::Files);
  // ASSERT, because the first element of each list is used just below and an empty list has none.
  ASSERT_EQ(aside.size(), 1) << swap.out;
  ASSERT_EQ(snapshots.size(), 1) << swap.out;
  const QString kept = dir.filePath(aside[0]), snapshot = dir.filePath("snapshots/" + snapshots[0]);
  // The snapshot's real name is expected here: the message says "saved to", not "kept in", so
  // run() leaves the time in it.
  EXPECT_EQ(swap.err, expand("$SIM\n") + "The virtual card holds a 4Mb chip, not none: it was put aside in " +
                          kept.toStdString() + " and a new card takes its place.\nSRAM of the 4Mb card saved to " +
                          snapshot.toStdString() + ".\nGBExchanger Found.\n");
  EXPECT_EQ(swap.out, "Flash Ram: (Not Found)\n");
  EXPECT_EQ(swap.status, 0);
  // whole.gb was read from the full chip before the swap, so it serves as the reference for the
  // flash contents put aside.
  EXPECT_EQ(readFile(kept + "/flash.bin"), readFile(dir.filePath("whole.gb")));
  EXPECT_EQ(readFile(kept + "/card.txt"), "4Mb\n");
  EXPECT_EQ(readFile(snapshot), readFile(kept + "/sram.bin"));
  EXPECT_EQ(readFile(snapshot).size(), 32768);
  // Again no --chip: the new card without a chip is now the stored one, and flashing it fails.
  TABLE({"flash $D/game.gb", "$SIM\nFlash Cart...\nNo known flash chip answered on the card.\nFailed to flash rom.\n",
         1});
  // Without snapshots the card is still put aside.
  const Outcome back = run("--chip 4Mb --no-snapshot check");
  EXPECT_EQ(QDir(dir.path()).entryList({"card-none-*"}, QDir::Dirs).size(), 1) << back.out;
  // Still the one snapshot from the first swap; --no-snapshot added none.
  EXPECT_EQ(QDir(dir.filePath("snapshots")).entryList({"sram-*.sav"}, QDir::Files).size(), 1);
}

// The SRAM already kept in the newest snapshot.
#define SAME "The SRAM as it was is kept in $D/snapshots/sram-TIME.sav (an earlier copy, the same bytes).\n"

TEST_F(Cli, SramCommands) {
  // One byte short of a bank of 8192, the closest size that must be refused.
  writeFile(dir.filePath("short.sav"), QByteArray(8191, 'x'));
  // Bank 4 is the first number past the end, as four banks count from 0 to 3. The first load takes
  // the snapshot and so has its own message; the loads and erases after it find the same bytes
  // already kept and print SAME. Both "--bank 2" and "--bank=0" are accepted forms.
  TABLE(
      {"--chip 4Mb sram save $D/all.sav", "$SIM\nAll SRAM saved to $D/all.sav.\n", 0},
      {"sram save $D/b2.sav --bank 2", "$SIM\nSRAM bank 2 saved to $D/b2.sav.\n", 0},
      {"sram save $D/b4.sav --bank 4",
       "$SIM\nInvalid SRAM Bank Number\nThe card has 4 SRAM banks: 0 to 3.\nFailed to save SRAM.\n", 1},
      {"sram load $D/b2.sav --bank=0",
       "$SIM\nThe SRAM as it was is kept in $D/snapshots/sram-TIME.sav.\nSRAM bank 0 loaded from $D/b2.sav.\n", 0},
      {"sram load $D/short.sav --bank 1",
       "$SIM\nCould not read 8k from file $D/short.sav: it holds 8191 bytes, a bank takes 8192; nothing was written.\n"
       "Failed to load SRAM.\n",
       1},
      {"sram load $D/all.sav", "$SIM\n" SAME "All SRAM loaded from $D/all.sav.\n", 0},
      {"erase sram --bank 3", "$SIM\nErasing SRAM Bank 3\n" SAME "Erase SRAM OK.\n", 0},
      {"erase sram", "$SIM\nErasing All SRAM\n" SAME "Erase SRAM OK.\n", 0},
      {"--no-snapshot erase sram", "$SIM\nErasing All SRAM\nErase SRAM OK.\n", 0});
  // Four banks of 8192 bytes each.
  EXPECT_EQ(QFileInfo(dir.filePath("all.sav")).size(), 32768);
  // The bank number is refused without leaving an output file.
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("b4.sav")));
  // The new card's SRAM is blank throughout: one snapshot holds it and each later change names
  // that one; the refused load took none.
  EXPECT_EQ(QDir(dir.filePath("snapshots")).entryList({"sram-*.sav"}, QDir::Files).size(), 1);
}

TEST_F(Cli, GameSizeSaves) {
  RomBuilder().cartType(0x13).romSizeCode(1).ramSizeCode(3).write(dir.path(), "mbc3.gb");
  // 32768 bytes of save RAM followed by 48 of clock data. The two parts have different fill bytes,
  // so any clock byte reaching the card would show in the comparison at the end.
  writeFile(dir.filePath("emu.srm"), QByteArray(32768, 'e') + QByteArray(48, '\x01'));
  writeFile(dir.filePath("short.srm"), QByteArray(8192, 's'));
  // The game must be flashed first, because --game-size takes the save size from the game on the
  // card: RAM size code 3 gives 32 KB. The last row has no $SIM line, since conflicting options
  // are refused before the programmer is announced.
  TABLE(
      {"flash $D/mbc3.gb",
       "$SIM\nFlash Cart...\nFlashed rom from $D/mbc3.gb.\n"
       "On the real programmer this would take about 22.0 s (direct port I/O) to 22.3 s (ppdev).\n"
       "$SUMS{$D/mbc3.gb}",
       0},
      {"sram load $D/emu.srm --game-size",
       "$SIM\nGame save size: 32 KB.\nThe SRAM as it was is kept in $D/snapshots/sram-TIME.sav.\n"
       "The last 48 bytes of $D/emu.srm are clock data; they were not written to the "
       "card.\nGame-size SRAM loaded from $D/emu.srm.\n",
       0},
      {"sram save $D/game.srm --game-size", "$SIM\nGame save size: 32 KB.\nGame-size SRAM saved to $D/game.srm.\n", 0},
      {"sram load $D/short.srm --game-size",
       "$SIM\nGame save size: 32 KB.\n$D/short.srm holds 8192 bytes, less than the game's 32 KB of save RAM; nothing "
       "was "
       "written.\nFailed to load SRAM.\n",
       1},
      {"sram save $D/x.srm --game-size --bank 1",
       "quelmix: --bank and --game-size exclude each other\nUsage: quelmix sram save FILE [--bank N | --game-size]\n",
       2});
  // What was saved is exactly the 32768 bytes of save RAM, without the 48 clock bytes of the
  // loaded file.
  EXPECT_EQ(readFile(dir.filePath("game.srm")), QByteArray(32768, 'e'));
}

TEST_F(Cli, HeaderOfAFile) {
  RomBuilder().title("ZELDA").cartType(0x1B).romSizeCode(2).ramSizeCode(3).colour(0x80).sgb(0x03).destination(0).write(
      dir.path(), "z.gbc");
  RomBuilder().ramSizeCode(5).write(dir.path(), "bad.gb");
  // Built a second time with the same settings as z.gbc to get at the bytes, since the expected
  // checksums are taken from the ROM itself.
  const auto rom = RomBuilder()
                       .title("ZELDA")
                       .cartType(0x1B)
                       .romSizeCode(2)
                       .ramSizeCode(3)
                       .colour(0x80)
                       .sgb(0x03)
                       .destination(0)
                       .bytes();
  char sums[120];
  // The header checksum is the byte at 0x14D; the global one is two bytes at 0x14E and 0x14F, high
  // byte first, so they print in file order.
  std::snprintf(sums, sizeof sums, "Header checksum: 0x%02X, correct.\nGlobal checksum: 0x%02X%02X, correct.\n",
                rom[0x14D], rom[0x14E], rom[0x14F]);
  const Outcome good = run("header $D/z.gbc");
  // Size code 2 doubles 32 KB twice: 128 KB, or 131072 bytes, which must agree with the file size
  // printed further down. There is no $SIM line, as this command reads a file and not the card.
  EXPECT_EQ(good.out,
            "Title: ZELDA\nCartridge type: 0x1B (MBC5+RAM+BATTERY)\nROM size code: 2 (128 KB)\n"
            "RAM size code: 3 (32 KB)\nColour flag: 0x80\nSGB flag: 0x03\nDestination: 0x00 (Japan)\n"
            "Version: 0\n" +
                std::string(sums) + "Size: 131072 bytes\n" + hashLine(checkRom(readFile(dir.filePath("z.gbc")))) +
                "\nHeader OK.\n");
  EXPECT_EQ(good.status, 0);
  const Outcome bad = run("header $D/bad.gb");
  EXPECT_EQ(bad.status, 1);
  // Code 5 is still shown with its size of 64 KB, although the verdict rejects it.
  EXPECT_NE(bad.out.find("RAM size code: 5 (64 KB)\n"), std::string::npos) << bad.out;
  // "Ram size error 5" and its newline are 17 characters; this checks that the verdict is the very
  // end of the report.
  EXPECT_EQ(bad.out.substr(bad.out.size() - 17), "Ram size error 5\n");
  TABLE({"header $D/missing.gb", "Could not open file $D/missing.gb: No such file or directory\n", 1});
}

TEST_F(Cli, UsageErrors) {
  // Errors in global options or in the command's name point to --help, while errors after a known
  // command show that command's usage line. The option parser takes bank numbers up to 255; the
  // limit of the card's real banks is a later check that ends with status 1 instead of 2.
  TABLE({"bogus", "quelmix: unknown command bogus\nTry 'quelmix --help'.\n", 2},
        {"--port 0xZZ check",
         "quelmix: invalid port 0xZZ (sim, LPT1, LPT2, a base address such as 0x378, or /dev/parportN)\n"
         "Try 'quelmix --help'.\n",
         2},
        {"--chip 8Mb check", "quelmix: invalid chip 8Mb (4Mb, 16Mb or none)\nTry 'quelmix --help'.\n", 2},
        {"--frobnicate", "quelmix: unknown option --frobnicate\nTry 'quelmix --help'.\n", 2},
        {"flash", "quelmix: one FILE expected\nUsage: quelmix flash FILE [--force]\n", 2},
        {"erase sram --bank x",
         "quelmix: --bank needs a bank number from 0 to 255\nUsage: quelmix erase sram [--bank N]\n", 2},
        {"backup a.gb --bank 1", "quelmix: unknown option --bank\nUsage: quelmix backup FILE [--chip-size]\n", 2},
        {"--version", "", 0, "Quelmix V2.2\n"});
}

TEST_F(Cli, NoCommandStartsTheWindowWithThePortOptions) {
  // Without this, run() would add "--port sim" and the first call would not be a start without
  // options for the port.
  port.clear();
  EXPECT_EQ(run("").status, -1);
  EXPECT_FALSE(options().useSimulator);
  // Set only when --port is given: the simulator and a base address both count as forced, a plain
  // start does not.
  EXPECT_FALSE(options().forcedFromCommandLine);
  EXPECT_EQ(run("--port sim").status, -1);
  EXPECT_TRUE(options().useSimulator);
  EXPECT_TRUE(options().forcedFromCommandLine);
  EXPECT_EQ(run("--port 0x278").status, -1);
  EXPECT_FALSE(options().useSimulator);
  EXPECT_EQ(options().portBase, 0x278);
  EXPECT_EQ(chosenPort(options()).kind, PortChoice::Kind::Base);
}

TEST_F(Cli, TheWindowTakesEveryGlobalOptionForTheRun) {
  port.clear();
  ASSERT_EQ(run("--port /dev/parport0 --chip 4Mb --trace $D/wire.txt --no-snapshot --gbpack $D/menu.gb").status, -1);
  // A reference to the shared options, so it would show the changes of a later run; the PortChoice
  // below is a separate object worked out from them at this point.
  const SharedOptions& o = options();
  EXPECT_EQ(o.portDevice, "/dev/parport0");
  EXPECT_FALSE(o.useSimulator);
  EXPECT_TRUE(o.forcedFromCommandLine);
  EXPECT_TRUE(o.noSnapshot);
  EXPECT_EQ(o.gbPackFileName, dir.filePath("menu.gb"));
  EXPECT_TRUE(o.gbPackFromCommandLine);
  const PortChoice choice = chosenPort(o);
  EXPECT_EQ(choice.kind, PortChoice::Kind::Device);
  EXPECT_EQ(choice.device, "/dev/parport0");
  EXPECT_EQ(choice.traceFile, dir.filePath("wire.txt"));
  EXPECT_EQ(choice.chip, sim::ChipModel::Flash4Mb);
  EXPECT_EQ(choice.cardDir, dir.filePath("card"));  // --card of every run here

  // --port sim after a device: the simulator, the device forgotten.
  ASSERT_EQ(run("--port sim").status, -1);
  EXPECT_EQ(chosenPort(options()).kind, PortChoice::Kind::Simulator);
}

// Without --port a command takes the port the window's options stored, as the window does.
TEST_F(Cli, CommandsUseTheStoredPortUnlessOneIsNamed) {
  port.clear();
  RomBuilder().romSizeCode(1).write(dir.path(), "game.gb");
  // A base whose five registers would pass the end of the I/O space: no machine opens it.
  writeFile(dir.filePath("Quelmix.ini"), "[SETTINGS]\nPORT=65535\nSIMULATOR=0\n");
  const struct {
    const char* line;
    // The line a command prints before it tries to open the port, or null if the reason is its
    // only message.
    const char* first;
  } refused[] = {{"check", nullptr}, {"flash $D/game.gb", "Flash Cart..."}, {"sram save $D/s.sav", nullptr}};
  for (const auto& c : refused) {
    const Outcome o = run(c.line);
    EXPECT_EQ(o.status, 1) << c.line;
    // Empty parts are skipped, so the newline at the end of the message doesn't count as a line of
    // its own.
    QStringList lines = QString::fromStdString(o.err).split('\n', Qt::SkipEmptyParts);
    if (c.first) {
      // takeFirst() needs a list that isn't empty, hence the ASSERT before it.
      ASSERT_FALSE(lines.isEmpty()) << c.line;
      EXPECT_EQ(lines.takeFirst(), c.first);
    }
    // The reason is the last line: no general failure line hides it.
    ASSERT_EQ(lines.size(), 1) << o.err;
    // 65535 is 0xffff. Only the start is compared, because the rest of the reason depends on the
    // machine running the test.
    EXPECT_TRUE(lines[0].startsWith("Cannot open the parallel port at 0xffff. Through ppdev: ")) << o.err;
    EXPECT_EQ(o.out, "");
  }
  // A failed real port must not fall back to the simulator: that would have created the virtual
  // card.
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("card")));
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("s.sav")));

  const Outcome named = run("--port sim flash $D/game.gb");
  EXPECT_EQ(named.status, 0) << named.err;
  // rfind with position 0 matches only at the start, so this is a prefix test; the timing and
  // checksum lines that follow are not compared.
  EXPECT_EQ(named.err.rfind(expand("$SIM\nFlash Cart...\nFlashed rom from $D/game.gb.\n"), 0), 0u) << named.err;
  // The unusable port number stays in place, so the success of the next command shows that
  // SIMULATOR=1 takes precedence over PORT.
  writeFile(dir.filePath("Quelmix.ini"), "[SETTINGS]\nPORT=65535\nSIMULATOR=1\n");
  TABLE({"check", "$SIM\nGBExchanger Found.\n", 0, "Flash Ram: 16Mb\n"});
}

TEST_F(Cli, HelpAndManualComeFromTheCommandTable) {
  const std::string help = run("--help").out;
  const std::string man = run("--man").out;
  EXPECT_EQ(man.rfind(".TH QUELMIX 1", 0), 0u);
  for (const char* synopsis :
       {"check", "flash FILE [--force]", "backup FILE [--chip-size]", "erase flash", "erase sram [--bank N]",
        "sram save FILE [--bank N | --game-size]", "sram load FILE [--bank N | --game-size]", "header FILE"}) {
    // The two leading spaces and the newline make the synopsis match up to the end of its line, so
    // an extra option in the help would fail here.
    EXPECT_NE(help.find(std::string("  ") + synopsis + "\n"), std::string::npos) << synopsis;
    EXPECT_NE(man.find(".B "), std::string::npos);
  }
  EXPECT_NE(help.find("Example: quelmix --port sim flash game.gb"), std::string::npos);
  // In the manual source each hyphen of an option is written as \-, and the backslashes are
  // doubled again for C++.
  EXPECT_NE(man.find("\\-\\-chip\\-size"), std::string::npos);
}

TEST_F(Cli, TraceWritesEveryPortAccess) {
  const Outcome o = run("--trace $D/trace.txt check");
  EXPECT_EQ(o.status, 0);
  const QByteArray trace = readFile(dir.filePath("trace.txt"));
  EXPECT_TRUE(trace.startsWith("out 0x379 0x01\n")) << trace.left(40).toStdString();
}

TEST_F(Cli, DemoWithADisplayMakesSampleRomsAndStartsTheWindowOnTheSimulator) {
  // Without a display --demo takes another path, the round trip tested at the end, so the checks
  // below would mean nothing.
  ASSERT_TRUE(cli::hasDisplay());  // the test binaries run offscreen
  EXPECT_EQ(run("--demo").status, -1);
  EXPECT_TRUE(options().useSimulator);
  EXPECT_TRUE(cli::demoRequested());
  const QDir samples(cli::demoRomFolder());
  EXPECT_EQ(samples.absolutePath(), QDir(dir.filePath("sample-roms")).absolutePath());
  const QStringList roms = samples.entryList(QDir::Files);
  EXPECT_GE(roms.size(), 4);
  for (const QString& name : roms) {
    const QByteArray data = readFile(samples.filePath(name));
    // Must stop the test if it fails: the next check reads the header from offset 0x100, which a
    // short file might not have.
    ASSERT_GE(data.size(), 32768) << name.toStdString();
    EXPECT_TRUE(judgeHeader(reinterpret_cast<const std::uint8_t*>(data.constData()) + 0x100).ok) << name.toStdString();
  }
}

// The real binary, without a display.
QProcessEnvironment headless() {
  // Starts from the full environment, because the binary may need other variables to run, and
  // removes those that lead to a display or select Qt's platform plugin. The test's own offscreen
  // setting must not reach the child.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
  return env;
}

TEST_F(Cli, BinaryRunsCommandsWithoutADisplay) {
  QProcess p;
  p.setProcessEnvironment(headless());
  p.start(QUELMIX_BINARY, {"--data-dir", dir.path(), "--version"});
  // False on a timeout, here 60 s, or if the process did not start; the exit code would have no
  // meaning then.
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitCode(), 0);
  EXPECT_EQ(p.readAllStandardOutput(), "Quelmix V2.2\n");
}

TEST_F(Cli, BinaryWithoutADisplayOrACommandShowsTheHelp) {
  QProcess p;
  p.setProcessEnvironment(headless());
  p.start(QUELMIX_BINARY, {"--data-dir", dir.path()});
  ASSERT_TRUE(p.waitForFinished(60000));
  // The same status as a usage error: no window could be opened and no command was given.
  EXPECT_EQ(p.exitCode(), 2);
  // The window was wanted: its stand-in is no output of the program but a message.
  EXPECT_EQ(p.readAllStandardOutput(), "");
  const QString err = p.readAllStandardError();
  EXPECT_TRUE(err.startsWith("No display found; showing the command line instead.\n\nQuelmix V2.2"))
      << err.toStdString();
}

TEST_F(Cli, DemoWithoutADisplayShowsTheRoundTripOnTheCommandLine) {
  QProcess p;
  p.setProcessEnvironment(headless());
  // No --card here, unlike in run(): the message checked below shows that the card is then placed
  // in the data folder.
  p.start(QUELMIX_BINARY, {"--data-dir", dir.path(), "--demo"});
  // Twice the time of the other two, since the demo flashes a ROM and reads it back.
  ASSERT_TRUE(p.waitForFinished(120000));
  // Messages, on stderr; nothing on stdout.
  const QString out = p.readAllStandardError();
  EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
  EXPECT_EQ(p.readAllStandardOutput(), "");
  EXPECT_TRUE(
      out.startsWith("No display found; showing the command line instead.\nUsing the simulated programmer "
                     "(virtual card in " +
                     dir.filePath("card") + ").\nFlash Cart...\n"))
      << out.toStdString();
  EXPECT_TRUE(out.endsWith("The backup equals the flashed ROM.\n")) << out.toStdString();
}

}  // namespace
}  // namespace quelmix
