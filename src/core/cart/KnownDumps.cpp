#include "core/cart/KnownDumps.h"

#include <QXmlStreamReader>
#include <algorithm>
#include <functional>

#include "core/common/LocalFiles.h"
#include "core/common/QuelmixError.h"

namespace quelmix {

namespace {

bool isHex(const QString& text, int digits) {
  if (text.size() != digits) return false;
  for (QChar c : text)
    if (!c.isDigit() && !(c.toLower() >= 'a' && c.toLower() <= 'f')) return false;
  return true;
}

constexpr qint64 kLargestDatFile = qint64(256) << 20;

bool matches(const KnownDump& d, const RomChecks& c) {
  return d.size == c.size && (!d.hasCrc || d.crc32 == c.crc32) && (d.md5.isEmpty() || d.md5 == c.md5) &&
         (d.sha1.isEmpty() || d.sha1 == c.sha1);
}

// One rom as the file gives it, with the line of each value, both layouts alike.
struct RomTexts {
  QString game, rom, size, crc, md5, sha1;
  int sizeLine = 0, crcLine = 0, md5Line = 0, sha1Line = 0;
  int line = 0;  // where the rom starts
};

using Fail = std::function<QuelmixError(int line, const QString& why)>;

KnownDump dumpFrom(const RomTexts& t, const Fail& fail) {
  KnownDump d;
  d.game = t.game;
  d.rom = t.rom;
  bool ok = true;
  d.size = t.size.toLongLong(&ok);
  if (!ok || d.size < 0) throw fail(t.sizeLine, "the size of " + d.rom + " is not a number: \"" + t.size + "\"");
  const QString crc = t.crc.toLower(), md5 = t.md5.toLower(), sha1 = t.sha1.toLower();
  if (!crc.isEmpty() && !isHex(crc, 8))
    throw fail(t.crcLine, "the crc of " + d.rom + " is not 8 hex digits: \"" + crc + "\"");
  if (!md5.isEmpty() && !isHex(md5, 32)) throw fail(t.md5Line, "the md5 of " + d.rom + " is not 32 hex digits");
  if (!sha1.isEmpty() && !isHex(sha1, 40)) throw fail(t.sha1Line, "the sha1 of " + d.rom + " is not 40 hex digits");
  if (crc.isEmpty() && md5.isEmpty() && sha1.isEmpty()) throw fail(t.line, d.rom + " has no crc, md5 or sha1");
  d.hasCrc = !crc.isEmpty();
  d.crc32 = crc.toUInt(nullptr, 16);
  d.md5 = md5;
  d.sha1 = sha1;
  return d;
}

// The text layout's pieces: words, texts in double quotes (no escapes: a backslash is a
// character like any other) and the two parentheses.
struct Token {
  enum Kind { Word, Text, Open, Close, End } kind = End;
  QByteArray text;
  int line = 1;
};

class Tokens {
public:
  Tokens(const QByteArray& bytes, qsizetype start, const Fail& fail) : bytes_(bytes), at_(start), fail_(fail) {}

  Token next() {
    while (at_ < bytes_.size() && isSpace(bytes_[at_])) {
      if (bytes_[at_] == '\n') ++line_;
      ++at_;
    }
    Token t;
    t.line = line_;
    if (at_ >= bytes_.size()) return t;
    const char c = bytes_[at_];
    if (c == '(' || c == ')') {
      ++at_;
      t.kind = c == '(' ? Token::Open : Token::Close;
      t.text = QByteArray(1, c);
      return t;
    }
    if (c == '"') {
      // A text ends on its own line: a quote left open is found where it was opened.
      qsizetype end = at_ + 1;
      while (end < bytes_.size() && bytes_[end] != '"' && bytes_[end] != '\n') ++end;
      if (end >= bytes_.size() || bytes_[end] != '"')
        throw fail_(line_, "a text in quotes that does not end on its line");
      t.kind = Token::Text;
      t.text = bytes_.sliced(at_ + 1, end - at_ - 1);
      at_ = end + 1;
      return t;
    }
    const qsizetype from = at_;
    while (at_ < bytes_.size() && !isSpace(bytes_[at_]) && bytes_[at_] != '(' && bytes_[at_] != ')' &&
           bytes_[at_] != '"')
      ++at_;
    t.kind = Token::Word;
    t.text = bytes_.sliced(from, at_ - from);
    return t;
  }

private:
  static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

  const QByteArray& bytes_;
  qsizetype at_;
  int line_ = 1;
  const Fail& fail_;
};

// How a token reads in a message: a long word cut short, as the start of a file that is no list
// may be anything.
QString shown(const Token& t) {
  if (t.kind == Token::End) return "the end of the file";
  QString text = QString::fromUtf8(t.text.left(40));
  for (QChar& c : text)
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) c = u'?';  // a binary file's bytes stay off the terminal
  if (t.text.size() > 40) text += "...";
  return t.kind == Token::Text ? "\"" + text + "\"" : text;
}

// Block names that hold one game each.
bool isGameBlock(const QByteArray& word) { return word == "game" || word == "resource" || word == "machine"; }

class TextReader {
public:
  TextReader(const QByteArray& bytes, qsizetype start, const Fail& fail) : tokens_(bytes, start, fail), fail_(fail) {}

  // Calls add for every rom, in the order of the file.
  void read(const std::function<void(KnownDump)>& add) {
    Token t = tokens_.next();
    if (t.kind == Token::End) throw fail_(t.line, "not a list of known dumps (it is empty)");
    if (t.kind != Token::Word || !(t.text == "clrmamepro" || isGameBlock(t.text)))
      throw fail_(t.line, "not a list of known dumps (it starts with " + shown(t) + ", not <datafile> or clrmamepro)");
    for (; t.kind != Token::End; t = tokens_.next()) {
      if (t.kind == Token::Close) throw fail_(t.line, "a ) without its (");
      if (t.kind != Token::Word) throw fail_(t.line, "a block such as game ( ... ) expected, not " + shown(t));
      const Token open = tokens_.next();
      if (open.kind != Token::Open) throw fail_(open.line, QString::fromUtf8(t.text) + " without its (");
      if (t.text == "rom") throw fail_(t.line, "a rom ( ... ) outside a game");
      if (isGameBlock(t.text))
        readGame(t, add);
      else
        skipBlock(t);  // the clrmamepro header, and whatever else a tool adds
    }
  }

private:
  // After "NAME (": up to and with its ")".
  void skipBlock(const Token& name) {
    int depth = 1;
    while (depth > 0) {
      const Token t = tokens_.next();
      if (t.kind == Token::End) throw notClosed(name);
      if (t.kind == Token::Open) ++depth;
      if (t.kind == Token::Close) --depth;
    }
  }

  QuelmixError notClosed(const Token& name) {
    return fail_(name.line, "the " + QString::fromUtf8(name.text) + " ( opened on this line is never closed");
  }

  // The value after a key: a word or a text; a block is skipped and gives nothing.
  Token value(const Token& block, const Token& key) {
    const Token v = tokens_.next();
    if (v.kind == Token::End) throw notClosed(block);
    if (v.kind == Token::Close) throw fail_(v.line, QString::fromUtf8(key.text) + " without a value");
    if (v.kind == Token::Open) skipBlock(key);
    return v;
  }

  // The next key of a block, or a token of kind Close at its end.
  Token key(const Token& block) {
    const Token k = tokens_.next();
    if (k.kind == Token::End) throw notClosed(block);
    if (k.kind == Token::Open || k.kind == Token::Text)
      throw fail_(k.line,
                  "a key such as name expected in " + QString::fromUtf8(block.text) + " ( ... ), not " + shown(k));
    return k;
  }

  // A scalar value: a block where one is wanted is as wrong as none.
  QString scalar(const Token& block, const Token& k, int* line = nullptr) {
    const Token v = value(block, k);
    if (v.kind == Token::Open) throw fail_(v.line, QString::fromUtf8(k.text) + " takes a value, not a block");
    if (line) *line = v.line;
    return QString::fromUtf8(v.text);
  }

  void readGame(const Token& block, const std::function<void(KnownDump)>& add) {
    QString game;
    std::vector<RomTexts> roms;
    for (Token k = key(block); k.kind != Token::Close; k = key(block)) {
      if (k.text == "name") {
        game = scalar(block, k);
      } else if (k.text == "rom") {
        const Token open = tokens_.next();
        if (open.kind != Token::Open) throw fail_(open.line, "rom without its (");
        roms.push_back(readRom(k));
      } else {
        value(block, k);
      }
    }
    if (game.isEmpty()) throw fail_(block.line, "a " + QString::fromUtf8(block.text) + " ( ... ) without a name");
    for (RomTexts& r : roms) {
      r.game = game;
      add(dumpFrom(r, fail_));
    }
  }

  RomTexts readRom(const Token& block) {
    RomTexts r;
    r.line = r.sizeLine = block.line;
    for (Token k = key(block); k.kind != Token::Close; k = key(block)) {
      if (k.text == "name")
        r.rom = scalar(block, k);
      else if (k.text == "size")
        r.size = scalar(block, k, &r.sizeLine);
      else if (k.text == "crc")
        r.crc = scalar(block, k, &r.crcLine);
      else if (k.text == "md5")
        r.md5 = scalar(block, k, &r.md5Line);
      else if (k.text == "sha1")
        r.sha1 = scalar(block, k, &r.sha1Line);
      else
        value(block, k);
    }
    return r;
  }

  Tokens tokens_;
  const Fail& fail_;
};

// Where the first character is, past a UTF-8 byte order mark and white space.
qsizetype firstCharacter(const QByteArray& bytes) {
  qsizetype at = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
  while (at < bytes.size() && (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\r' || bytes[at] == '\n')) ++at;
  return at;
}

}  // namespace

void KnownDumps::add(KnownDump dump) {
  bySize_.insert(dump.size, dumps_.size());
  dumps_.push_back(std::move(dump));
}

KnownDumps KnownDumps::load(const QString& fileName) {
  QByteArray bytes;
  QString why;
  // A pipe would keep the open waiting; a list of every game ever dumped is some tens of MB.
  if (!readLocalFile(fileName, kLargestDatFile, bytes, &why, LocalOpen::RegularOnly))
    throw QuelmixError(("Cannot open the list of known dumps " + fileName + ": " + why).toStdString());
  // UTF-16 has a byte order mark, which the XML reader takes.
  const qsizetype first = firstCharacter(bytes);
  if ((first < bytes.size() && bytes[first] == '<') || bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
    return fromXml(fileName, bytes);
  return fromText(fileName, bytes);
}

KnownDumps KnownDumps::fromXml(const QString& fileName, const QByteArray& bytes) {
  QXmlStreamReader xml(bytes);
  auto fail = [&](const QString& why) {
    return QuelmixError(QString("%1:%2: %3").arg(fileName).arg(xml.lineNumber()).arg(why).toStdString());
  };
  const Fail failAt = [&](int, const QString& why) { return fail(why); };
  KnownDumps list;
  QString game;
  bool root = false;
  while (!xml.atEnd()) {
    xml.readNext();
    if (!xml.isStartElement()) continue;
    const QStringView name = xml.name();
    if (!root) {
      if (name != u"datafile")
        throw fail("not a list of known dumps (it starts with <" + name.toString() + ">, not <datafile>)");
      root = true;
    } else if (name == u"game" || name == u"machine") {
      game = xml.attributes().value("name").toString();
      if (game.isEmpty()) throw fail("a <" + name.toString() + "> without a name");
    } else if (name == u"rom") {
      if (game.isEmpty()) throw fail("a <rom> outside a <game>");
      const QXmlStreamAttributes a = xml.attributes();
      RomTexts t;
      t.game = game;
      t.rom = a.value("name").toString();
      t.size = a.value("size").toString();
      t.crc = a.value("crc").toString();
      t.md5 = a.value("md5").toString();
      t.sha1 = a.value("sha1").toString();
      list.add(dumpFrom(t, failAt));
    }
  }
  if (!root) throw fail("not a list of known dumps (no <datafile>)");
  if (xml.hasError()) throw fail(xml.errorString());
  return list;
}

KnownDumps KnownDumps::fromText(const QString& fileName, const QByteArray& bytes) {
  const Fail fail = [&](int line, const QString& why) {
    return QuelmixError(QString("%1:%2: %3").arg(fileName).arg(line).arg(why).toStdString());
  };
  KnownDumps list;
  TextReader(bytes, bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0, fail).read([&list](KnownDump d) {
    list.add(std::move(d));
  });
  return list;
}

const KnownDump* KnownDumps::find(const RomChecks& c) const {
  const std::vector<const KnownDump*> all = findAll(c);
  return all.empty() ? nullptr : all.front();
}

std::vector<const KnownDump*> KnownDumps::findAll(const RomChecks& c) const {
  std::vector<std::size_t> at;
  for (auto it = bySize_.constFind(c.size); it != bySize_.cend() && it.key() == c.size; ++it)
    if (matches(dumps_[*it], c)) at.push_back(*it);
  // The hash gives entries of one size newest first; the file's order is the one a reader expects.
  std::sort(at.begin(), at.end());
  std::vector<const KnownDump*> all;
  for (std::size_t i : at) all.push_back(&dumps_[i]);
  return all;
}

QJsonObject knownJson(const KnownDump* match) {
  QJsonObject o{{"listed", match != nullptr}};
  if (match) o.insert("name", match->game);
  return o;
}

std::string matchLine(const KnownDump* match) {
  return match ? "Matches: " + match->game.toStdString() : std::string("Not in the list");
}

std::vector<std::string> romReportLines(const RomChecks& checks, const KnownDumps* list) {
  std::vector<std::string> lines{headerChecksumLine(checks), globalChecksumLine(checks), hashLine(checks)};
  if (list) lines.push_back(matchLine(list->find(checks)));
  return lines;
}

}  // namespace quelmix
