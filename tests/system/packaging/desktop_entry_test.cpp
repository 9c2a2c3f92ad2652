// The desktop entry and the AppStream file as the desktop reads them: a file manager offers the
// program for Game Boy ROMs and hands it the files, the software centre names who makes it and
// its content rating, and both pass the freedesktop validators.
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QXmlStreamReader>
#include <map>
#include <gtest/gtest.h>

namespace {

const QString kDesktop = QStringLiteral(QUELMIX_SOURCE_DIR "/data/quelmix.desktop");
const QString kMetainfo = QStringLiteral(QUELMIX_SOURCE_DIR "/data/io.github.quelmix.Quelmix.metainfo.xml");

// The value of key in the [Desktop Entry] group; null when it is not there.
QString desktopValue(const QString& key) {
  QFile file(kDesktop);
  if (!file.open(QIODevice::ReadOnly)) return QString();
  bool inEntry = false;
  for (const QString& line : QString::fromUtf8(file.readAll()).split('\n')) {
    if (line.startsWith('[')) inEntry = line == "[Desktop Entry]";
    if (inEntry && line.startsWith(key + "=")) return line.mid(key.size() + 1);
  }
  return QString();
}

TEST(DesktopEntry, OpensGameBoyRomsWithTheFilesGiven) {
  const QStringList types = desktopValue("MimeType").split(';', Qt::SkipEmptyParts);
  for (const char* type : {"application/x-gameboy-rom", "application/x-gameboy-color-rom"})
    EXPECT_TRUE(types.contains(type)) << type << " not in " << types.join(';').toStdString();
  // %F: the local files, several at once; the program reads them as its words.
  EXPECT_EQ(desktopValue("Exec"), "quelmix %F");
}

struct Element {
  QXmlStreamAttributes attributes;
  QString text;
};

// Every element of the AppStream file by its path from the root ("component/developer/name"),
// in document order.
std::multimap<QString, Element> metainfoElements() {
  std::multimap<QString, Element> elements;
  QFile file(kMetainfo);
  if (!file.open(QIODevice::ReadOnly)) return elements;
  QXmlStreamReader xml(&file);
  QStringList path;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement()) {
      path << xml.name().toString();
      const QXmlStreamAttributes attributes = xml.attributes();
      const bool leaf = xml.readNext() == QXmlStreamReader::Characters;
      elements.emplace(path.join('/'), Element{attributes, leaf ? xml.text().toString().trimmed() : QString()});
      if (xml.isEndElement()) path.removeLast();
    } else if (xml.isEndElement()) {
      path.removeLast();
    }
  }
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  return elements;
}

QStringList texts(const std::multimap<QString, Element>& elements, const QString& path) {
  QStringList all;
  const auto [from, to] = elements.equal_range(path);
  for (auto it = from; it != to; ++it) all << it->second.text;
  return all;
}

TEST(DesktopEntry, AppStreamNamesTheDeveloperAndTheContentRating) {
  const auto elements = metainfoElements();
  ASSERT_EQ(elements.count("component/developer"), 1u);
  EXPECT_FALSE(elements.find("component/developer")->second.attributes.value("id").isEmpty());
  EXPECT_EQ(texts(elements, "component/developer/name"), QStringList{"Quelmix developers"});
  ASSERT_EQ(elements.count("component/content_rating"), 1u);
  EXPECT_EQ(elements.find("component/content_rating")->second.attributes.value("type"), QString("oars-1.1"));
  EXPECT_EQ(texts(elements, "component/provides/mediatype"),
            QStringList({"application/x-gameboy-rom", "application/x-gameboy-color-rom"}));
  // No address the project does not have.
  EXPECT_EQ(elements.count("component/url"), 0u);
  EXPECT_EQ(elements.count("component/screenshots"), 0u);
}

struct Validator {
  const char* program;
  QStringList arguments;
};

TEST(DesktopEntry, PassesTheFreedesktopValidators) {
  const Validator validators[] = {
      {"desktop-file-validate", {kDesktop}},
      {"appstreamcli", {"validate", "--no-net", kMetainfo}},
  };
  int ran = 0;
  for (const Validator& v : validators) {
    if (QStandardPaths::findExecutable(v.program).isEmpty()) continue;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(v.program, v.arguments);
    ASSERT_TRUE(p.waitForFinished(60000)) << v.program;
    const QString out = QString::fromLocal8Bit(p.readAll());
    EXPECT_EQ(p.exitCode(), 0) << v.program << ": " << out.toStdString();
    EXPECT_FALSE(out.contains("error:")) << v.program << ": " << out.toStdString();
    ++ran;
  }
  if (ran == 0) GTEST_SKIP() << "neither desktop-file-validate nor appstreamcli is installed";
}

}  // namespace
