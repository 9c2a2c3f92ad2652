// verify DIR with a list of known dumps, in this process: each file's line, the list's games the
// folder lacks (have/miss) in text and JSON, the exit status, both layouts of the list alike;
// and names holding tabs, line breaks or backslashes kept on their own row by verify and scan.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "core/cart/RomChecks.h"
#include "core/cli/Cli.h"
#include "core/library/GameCache.h"
#include "support/RomBuilder.h"
#include "support/TestFiles.h"

namespace quelmix {
namespace {

using test::RomBuilder;

// What one run of the command left behind, with the two streams kept apart. The status starts at
// -1, which none of the tests expects, so a value that was never set cannot pass for a success.
struct Ran {
  int status = -1;
  std::string out, err;
  // Parses the standard output alone, so any text printed around the JSON would make the parse
  // fail. EXPECT does not stop the test: after a parse error the caller gets an empty object and
  // its own checks fail too.
  QJsonObject json() const {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(out), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << out;
    return doc.object();
  }
};

// A game of the list: its name, its rom's name and the bytes it stands for.
struct Listed {
  QString game, rom;
  QByteArray bytes;
};

enum class Layout { Xml, Clrmamepro };

// Writes the same games in either layout, with sizes and checksums taken from the bytes, so one
// set of expectations serves both. The names go in unescaped: a caller may pass an XML character
// reference such as &#9;, but a bare ampersand, angle bracket or quote in a name would break the
// list.
QByteArray listText(Layout layout, const std::vector<Listed>& games) {
  QByteArray text = layout == Layout::Xml ? "<?xml version=\"1.0\"?>\n<datafile>\n"
                                          : "clrmamepro (\n\tname \"Test\"\n\tversion 1\n)\n\n";
  for (const Listed& g : games) {
    const RomChecks c = checkRom(g.bytes);
    const QByteArray size = QByteArray::number(c.size), crc = crc32Text(c.crc32).toUpper().toLatin1();
    if (layout == Layout::Xml)
      text += " <game name=\"" + g.game.toUtf8() + "\">\n  <rom name=\"" + g.rom.toUtf8() + "\" size=\"" + size +
              "\" crc=\"" + crc + "\" md5=\"" + c.md5.toLatin1() + "\" sha1=\"" + c.sha1.toLatin1() +
              "\"/>\n </game>\n";
    else
      text += "game (\n\tname \"" + g.game.toUtf8() + "\"\n\tdescription \"" + g.game.toUtf8() + "\"\n\trom ( name \"" +
              g.rom.toUtf8() + "\" size " + size + " crc " + crc + " md5 " + c.md5.toLatin1() + " sha1 " +
              c.sha1.toLatin1() + " )\n)\n\n";
  }
  if (layout == Layout::Xml) text += "</datafile>\n";
  return text;
}

// Keeps the list, the ROM folder and the program's data folder below one temporary folder, which
// goes away with the fixture.
class Verify : public testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(QDir().mkpath(roms())); }
  // Puts --data-dir before the given words, so each run keeps its data below the temporary folder.
  // That data outlives the run: a later run in the same test finds what an earlier one saved.
  Ran run(const std::vector<std::string>& words) {
    std::vector<std::string> all{"--data-dir", dir.filePath("data").toStdString()};
    all.insert(all.end(), words.begin(), words.end());
    Ran r;
    // The output may arrive in several pieces, so both callbacks append. They hold references to
    // r, which is still alive because the call has finished by the time r is returned.
    r.status = cli::runCliWords(
        all, [&](const std::string& t) { r.out += t; }, [&](const std::string& t) { r.err += t; }, false);
    return r;
  }
  QString roms() const { return dir.filePath("roms"); }
  // The file name is fixed, so a second call in a test replaces the list of the first.
  std::string list(Layout layout, const std::vector<Listed>& games) {
    return test::writeFile(dir.filePath("list.dat"), listText(layout, games)).toStdString();
  }
  QTemporaryDir dir;
};

// Title and seed are all that differ between two of these ROMs; give each its own pair where the
// list must tell them apart.
QByteArray rom(const std::string& title, std::uint8_t seed) {
  return RomBuilder().title(title).romSizeCode(1).seed(seed).data();
}

TEST_F(Verify, NamesTheListsGamesTheFolderLacksAndFailsOnlyOnFilesNotInTheList) {
  const QByteArray alpha = rom("ALPHA", 1), beta = rom("BETA", 2), gamma = rom("GAMMA", 3), stranger = rom("X", 4);
  // Alpha's bytes stand in the list twice, as the same dump of two regions: one file has both.
  const std::vector<Listed> games = {{"Alpha (World)", "Alpha (World).gb", alpha},
                                     {"Beta (Japan)", "Beta (Japan).gb", beta},
                                     {"Alpha (USA)", "Alpha (USA).gb", alpha},
                                     {"Gamma (Europe)", "Gamma (Europe).gb", gamma}};
  for (const Layout layout : {Layout::Xml, Layout::Clrmamepro}) {
    SCOPED_TRACE(layout == Layout::Xml ? "XML" : "clrmamepro");
    // The second layout starts with the alpha, beta and gamma files of the first pass still there.
    // Left in place, they would turn the expected missing games into matches.
    for (const QString& name : QDir(roms()).entryList(QDir::Files)) QFile::remove(QDir(roms()).filePath(name));
    test::writeFile(roms() + "/alpha.gb", alpha);
    test::writeFile(roms() + "/stranger.gb", stranger);
    // A file that is no game gets no row and no place in the counts, which stay at 2 games below.
    test::writeFile(roms() + "/notes.txt", "not a game");
    const std::string dat = list(layout, games);
    const std::vector<std::string> verify = {"--dat", dat, "verify", roms().toStdString()};

    const Ran text = run(verify);
    EXPECT_EQ(text.status, 1);
    // The row names the first list entry with those bytes, Alpha (World). Alpha (USA) has no row
    // of its own, yet it is not reported missing either. The missing games follow in the list's
    // order.
    EXPECT_EQ(text.out,
              "alpha.gb: Matches: Alpha (World)\nstranger.gb: Not in the list\n"
              "Missing: Beta (Japan) (Beta (Japan).gb)\nMissing: Gamma (Europe) (Gamma (Europe).gb)\n");
    // The first numbers count files and the last ones count list entries: 2 files are 1 match and
    // 1 stranger, while of 4 entries Alpha's two are there and 2 are missing.
    EXPECT_EQ(text.err, "2 games: 1 match, 1 not in the list; 2 of the list's 4 games are missing.\n");

    std::vector<std::string> json = verify;
    json.push_back("--json");
    // Here matched counts files and have counts list entries, so the one alpha file gives 1 and 2.
    // have and missing_count add up to the list's 4 games.
    const QJsonObject o = run(json).json();
    EXPECT_EQ(o["matched"], 1);
    EXPECT_EQ(o["not_listed"], 1);
    EXPECT_EQ(o["have"], 2);
    EXPECT_EQ(o["missing_count"], 2);
    EXPECT_EQ(o["missing"].toArray(),
              (QJsonArray{QJsonObject{{"name", "Beta (Japan)"}, {"rom", "Beta (Japan).gb"}},
                          QJsonObject{{"name", "Gamma (Europe)"}, {"rom", "Gamma (Europe).gb"}}}));
    EXPECT_EQ(o["files"].toArray().size(), 2);

    // Missing games alone are no failure: a folder with some of a big list's games is the usual case.
    QFile::remove(roms() + "/stranger.gb");
    const Ran some = run(verify);
    EXPECT_EQ(some.status, 0);
    EXPECT_EQ(some.err, "1 games: 1 match, 0 not in the list; 2 of the list's 4 games are missing.\n");

    test::writeFile(roms() + "/beta.gb", beta);
    test::writeFile(roms() + "/gamma.gb", gamma);
    const Ran whole = run(verify);
    EXPECT_EQ(whole.status, 0);
    EXPECT_EQ(whole.out,
              "alpha.gb: Matches: Alpha (World)\nbeta.gb: Matches: Beta (Japan)\n"
              "gamma.gb: Matches: Gamma (Europe)\n");
    // With nothing missing, the part about the list's games drops out of the summary. Three files
    // are enough for four entries, as alpha.gb stands for two.
    EXPECT_EQ(whole.err, "3 games: 3 match, 0 not in the list.\n");
    const QJsonObject all = run(json).json();
    EXPECT_EQ(all["have"], 4);
    EXPECT_EQ(all["missing_count"], 0);
    EXPECT_TRUE(all["missing"].toArray().isEmpty());
  }
}

// The zero-files case: no file can be a stranger, so the status is 0 although the whole list is
// missing.
TEST_F(Verify, AnEmptyFolderMissesTheWholeList) {
  const std::string dat = list(Layout::Clrmamepro, {{"Only (World)", "only.gb", rom("ONLY", 5)}});
  const Ran r = run({"--dat", dat, "verify", roms().toStdString()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Missing: Only (World) (only.gb)\n");
  EXPECT_EQ(r.err, "0 games: 0 match, 0 not in the list; 1 of the list's 1 games are missing.\n");
}

// Tabs, line breaks and backslashes in file names, titles, comments and the list's names: every
// row stays one line of its fields, written \t, \n, \r and \\.
TEST_F(Verify, RowsOfScanAndVerifyKeepOddNamesOnOneLine) {
  struct File {
    QString name;
    std::string title;
    std::string shown;  // the name as a row writes it
  };
  // Kept in name order, which is the order of the rows expected from verify at the end.
  const std::vector<File> files = {{"back\\slash.gb", "BACK\\SLASH", "back\\\\slash.gb"},
                                   {"carriage\rreturn.gb", "CR", "carriage\\rreturn.gb"},
                                   {"line\nbreak.gb", "LINE", "line\\nbreak.gb"},
                                   {"plain.gb", "PLAIN", "plain.gb"},
                                   {"tab\there.gb", "TAB", "tab\\there.gb"}};
  std::vector<Listed> games;
  std::uint8_t seed = 10;
  for (const File& f : files) {
    const QByteArray bytes = rom(f.title, seed++);
    test::writeFile(roms() + "/" + f.name, bytes);
    // The list's rom names differ from the file names, such as back.gb for back\slash.gb, so a
    // match has to come from the bytes. The tab in the game's name is written as &#9; because an
    // XML reader turns a bare tab in an attribute into a space.
    games.push_back({QString::fromStdString("Game " + f.title) + (f.name == "tab\there.gb" ? "&#9;(Tab)" : ""),
                     f.name.left(4) + ".gb", bytes});
  }
  // One game only the list has, its name with a line break in it (XML can say so, and a tab too).
  games.push_back({"New&#10;Line", "new.gb", rom("NEW", 40)});

  const std::string folder = roms().toStdString();
  // This scan has to come first: it leaves the cache file that the next block opens to give
  // plain.gb a comment. The second scan then reads that comment back.
  ASSERT_EQ(run({"scan", folder}).status, 0);
  {
    GameCache cache;
    cache.loadFromFile(dir.filePath("data/gbcache.ini"));
    cache.setItem("plain.gb", kFieldComment, "one\ttwo\\three");
    cache.saveToFile(dir.filePath("data/gbcache.ini"));
  }
  const Ran scan = run({"scan", folder});
  ASSERT_EQ(scan.status, 0) << scan.err;
  std::vector<std::string> names;
  std::size_t start = 0;
  // Cuts the output at its line breaks. start moves past each one, so it reaches the end of the
  // output only if nothing follows the last break.
  for (std::size_t end; (end = scan.out.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string row = scan.out.substr(start, end - start);
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (std::size_t tab; (tab = row.find('\t', from)) != std::string::npos; from = tab + 1)
      fields.push_back(row.substr(from, tab - from));
    fields.push_back(row.substr(from));
    // Eight tabs make nine fields. An unescaped tab in a name would give ten, and an unescaped
    // line feed would split the row into two short ones.
    ASSERT_EQ(fields.size(), 9u) << row;
    names.push_back(fields[1]);
    // Field 0 is the title, field 1 the file name and field 8 the comment. With C++ escapes taken
    // off, this literal holds two backslashes, the written form of the one in the name.
    if (fields[1] == "back\\\\slash.gb") {
      EXPECT_EQ(fields[0], "BACK\\\\SLASH");
    }
    if (fields[1] == "plain.gb") {
      EXPECT_EQ(fields[8], "one\\ttwo\\\\three");
    }
  }
  EXPECT_EQ(start, scan.out.size()) << "the last row ends with its line break";
  // Both sides are sorted, so the order of scan's rows is left open. The comparison still catches
  // a file that is absent or listed twice.
  std::sort(names.begin(), names.end());
  std::vector<std::string> shown;
  for (const File& f : files) shown.push_back(f.shown);
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(names, shown);

  // The list must be XML here, since the names rely on its character references for the tab and
  // the line break.
  const Ran verify = run({"--dat", list(Layout::Xml, games), "verify", folder});
  EXPECT_EQ(verify.status, 0) << verify.err;
  EXPECT_EQ(verify.out,
            "back\\\\slash.gb: Matches: Game BACK\\\\SLASH\ncarriage\\rreturn.gb: Matches: Game CR\n"
            "line\\nbreak.gb: Matches: Game LINE\nplain.gb: Matches: Game PLAIN\n"
            "tab\\there.gb: Matches: Game TAB\\t(Tab)\nMissing: New\\nLine (new.gb)\n");
}

}  // namespace
}  // namespace quelmix
