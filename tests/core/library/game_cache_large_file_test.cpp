// Cache files of some hundred entries, each changed in one place, loaded and checked against a
// plain line-by-line reading of the same text.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <map>
#include <optional>

#include "support/QtPrinters.h"
#include "support/TestFiles.h"
#include "core/common/QuelmixError.h"
#include "core/library/GameCache.h"

namespace quelmix {
namespace {

using test::readFile;
using test::writeFile;

struct Model {
  std::map<QString, std::pair<QString, QStringList>> entries;  // folded key -> first spelling, last record
  std::optional<int> errorLine;
};

// The file's rules read the slow, obvious way: a NUL ends the text; CR LF, CR and LF end lines.
Model readPlainly(const QByteArray& bytes) {
  QByteArray text = bytes.left(bytes.indexOf('\0') < 0 ? bytes.size() : bytes.indexOf('\0'));
  std::vector<QString> lines;
  QByteArray line;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(QString::fromLatin1(line));
      line.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  if (!line.isEmpty()) lines.push_back(QString::fromLatin1(line));
  Model m;
  size_t at = 0;
  auto next = [&](bool* ok) -> QString {
    *ok = at < lines.size();
    if (!*ok) m.errorLine = static_cast<int>(at + 1);
    return *ok ? lines[at++] : QString();
  };
  bool ok = true;
  const int count = next(&ok).trimmed().toInt();
  for (int n = 0; ok && n < count; ++n) {
    const QString key = next(&ok);
    if (!ok) break;
    const int fields = next(&ok).trimmed().toInt();
    QStringList record;
    for (int f = 0; ok && f < fields; ++f) record << next(&ok);
    if (!ok) break;
    const QString folded = key.toCaseFolded();
    auto it = m.entries.find(folded);
    if (it == m.entries.end())
      m.entries[folded] = {key, record};
    else
      it->second.second = record;
  }
  return m;
}

// Three hundred games in key order, as the program writes them.
QByteArray generated(int games = 300) {
  QByteArray out = QByteArray::number(games) + "\r\n";
  for (int g = 0; g < games; ++g) {
    const QByteArray key = "Game " + QByteArray::number(g).rightJustified(4, '0') + " (Europe).gb";
    out += key + "\r\n9\r\nTITLE " + QByteArray::number(g) + "\r\n" + key + "\r\n" + QByteArray::number(32 << (g % 6)) +
           "\r\nNo\r\nYes\r\nNo\r\n04/01/2021 09:00:00\r\n32\r\n" + (g % 4 ? "" : "Rating 3") + "\r\n";
  }
  return out;
}

// The position where entry g's key line starts.
qsizetype entryStart(const QByteArray& text, int g) {
  const QByteArray key = "Game " + QByteArray::number(g).rightJustified(4, '0') + " (Europe).gb\r\n9\r\n";
  return text.indexOf(key);
}

TEST(GameCacheLargeFile, LoadsAsALineByLineReadingWhereverTheFileIsChanged) {
  const QByteArray plain = generated();
  struct Case {
    const char* what;
    QByteArray text;
  };
  std::vector<Case> cases;
  cases.push_back({"as written", plain});
  {
    QByteArray t = plain;  // one entry's field lines end in lone LFs, far into the file
    const qsizetype at = entryStart(t, 157);
    for (qsizetype i = t.indexOf("\r\nNo\r\n", at); i < t.indexOf("\r\n32\r\n", at); i = t.indexOf("\r\n", i + 1))
      t.remove(i, 1);
    cases.push_back({"lone LFs in one entry", t});
  }
  {
    QByteArray t = plain;  // a lone CR inside the last block of a chunk
    t.replace(entryStart(t, 64) - 2, 2, "\r");
    cases.push_back({"lone CR", t});
  }
  {
    QByteArray t = plain;  // the key of an early entry again at the end, in other letters
    t.replace(0, 3, "301");
    t += "GAME 0005 (EUROPE).GB\r\n2\r\nlater\r\nrecord\r\n";
    cases.push_back({"a key again, out of order", t});
  }
  {
    QByteArray t = plain;  // a key out of order in the middle: the load looks each key up from there
    const qsizetype at = entryStart(t, 200);
    t.replace(at, 4, "Aaaa");
    cases.push_back({"a key out of order", t});
  }
  {
    QByteArray t = plain;  // a key beyond ASCII, and one differing only in letter case from the one before
    t.replace(entryStart(t, 99), 4, "Gam\xE9");
    t.replace(entryStart(t, 120), 4, "GAME");
    cases.push_back({"Latin-1 and capitals", t});
  }
  {
    QByteArray t = plain;  // a count with a leading zero
    const qsizetype at = entryStart(t, 30);
    t.replace(t.indexOf("\r\n9\r\n", at), 5, "\r\n09\r\n");
    cases.push_back({"count 09", t});
  }
  {
    QByteArray t = plain;  // the last line without its line end
    t.chop(2);
    cases.push_back({"no final line end", t});
  }
  {
    QByteArray t = plain;  // a NUL in the middle ends the text there
    t.insert(entryStart(t, 250) + 3, '\0');
    cases.push_back({"NUL", t});
  }
  {
    QByteArray t = plain;  // the file is cut inside an entry
    t.truncate(entryStart(t, 280) + 40);
    cases.push_back({"cut short", t});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Model model = readPlainly(c.text);
    QTemporaryDir dir;
    writeFile(dir.filePath("gbcache.ini"), c.text);
    GameCache cache;
    std::string error;
    try {
      cache.loadFromFile(dir.filePath("gbcache.ini"));
    } catch (const QuelmixError& e) {
      error = e.what();
    }
    if (model.errorLine)
      EXPECT_EQ(error.rfind("gbcache.ini line " + std::to_string(*model.errorLine) + ": the file ends here", 0), 0u)
          << error;
    else
      EXPECT_EQ(error, "");
    ASSERT_EQ(cache.count(), static_cast<int>(model.entries.size()));
    QStringList spellings;
    for (const auto& [folded, entry] : model.entries) {
      spellings << entry.first;
      QStringList found{"missing"};
      EXPECT_TRUE(cache.findFields(entry.first.toUpper(), found)) << entry.first.toStdString();
      EXPECT_EQ(found, entry.second) << entry.first.toStdString();
    }
    EXPECT_EQ(cache.keys(), spellings);

    // Saved, and read back: the same entries, each line ending in CR LF.
    const QByteArray saved = cache.saveToBytes();
    EXPECT_EQ(saved.count('\n'), saved.count("\r\n"));
    const Model again = readPlainly(saved);
    EXPECT_FALSE(again.errorLine.has_value());
    EXPECT_EQ(again.entries, model.entries);
    if (QByteArray(c.what) == "as written") {
      EXPECT_EQ(saved, plain);
    }
  }
}

// The first directory read after start finds the loaded games in order without a lookup; any
// other question of the cache still finds every game.
TEST(GameCacheLargeFile, LoadedGamesAreFoundInOrderAndOutOfOrder) {
  GameCache cache;
  cache.loadFromBytes(generated(), "gbcache.ini");
  QStringList record;
  QString key;
  ASSERT_TRUE(cache.findNextExact("Game 0000 (Europe).gb", record, key));
  EXPECT_EQ(key, "Game 0000 (Europe).gb");
  EXPECT_FALSE(cache.findNextExact("Game 0001 (Europe).GB", record, key));  // letter case differs: ask Find
  ASSERT_TRUE(cache.findFields("GAME 0299 (EUROPE).GB", record));
  EXPECT_EQ(record[0], "TITLE 299");
  cache.addFields("Game 0150 (Europe).gb", {"changed"});
  cache.addFields("a new game.gb", {"new"});
  ASSERT_TRUE(cache.findFields("game 0150 (europe).gb", record));
  EXPECT_EQ(record, QStringList{"changed"});
  const QByteArray saved = cache.saveToBytes();
  EXPECT_TRUE(saved.startsWith("301\r\na new game.gb\r\n1\r\nnew\r\nGame 0000 (Europe).gb\r\n"));
  EXPECT_TRUE(saved.contains("Game 0150 (Europe).gb\r\n1\r\nchanged\r\nGame 0151"));
}

}  // namespace
}  // namespace quelmix
