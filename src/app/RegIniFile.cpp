/*
 * Stores settings in an INI file through QSettings, with values written as text. Integers and
 * booleans go through WriteString and come back through ReadString and ParseInteger, so reading
 * and writing must keep to the same text form. Changes reach the disk at the latest on
 * destruction, but only Flush reports a failed write.
 */
#include "app/RegIniFile.h"

#include <QSettings>
#include <limits>

#include "app/QuelmixError.h"

namespace quelmix {

namespace {
// QSettings takes the part before the slash as the INI section.
QString Key(const QString& section, const QString& name) { return section + "/" + name; }
}  // namespace

TRegIniFile::TRegIniFile(const QString& fileName)
    : settings_(std::make_unique<QSettings>(fileName, QSettings::IniFormat)) {}

TRegIniFile::~TRegIniFile() {
  if (settings_) settings_->sync();
}

QString TRegIniFile::ReadString(const QString& section, const QString& name, const QString& def) const {
  const QVariant v = settings_->value(Key(section, name));
  if (!v.isValid()) return def;
  // Unquoted text with a comma, for example, is read by QSettings as a string list and ends up
  // here.
  if (v.typeId() != QMetaType::QString)
    throw QuelmixError("Invalid data type for '" + name.toStdString() + "'");
  return v.toString();
}

// Accepts decimal, 0x and $ forms: "$1F" gives 31, " 12" gives 12, while "12 " and a bare "0x"
// give def.
int TRegIniFile::ParseInteger(const QString& text, int def) {
  bool ok = false;
  qlonglong value = 0;
  if (text.size() > 2 && (text.startsWith("0x") || text.startsWith("0X"))) {
    value = text.mid(2).toLongLong(&ok, 16);
  } else if (text.startsWith("$")) {
    value = text.mid(1).toLongLong(&ok, 16);
  } else {
    int i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    const QString rest = text.mid(i);
    // QString::toLongLong accepts blanks at the end, which a whole-number rule must not.
    if (!rest.isEmpty() && !rest.back().isSpace()) value = rest.toLongLong(&ok, 10);
  }
  if (!ok) return def;
  // Hex texts may spell the full 32-bit pattern (0xFFFFFFFF is -1).
  if (value > std::numeric_limits<unsigned int>::max() || value < std::numeric_limits<int>::min())
    return def;
  // Applies to decimal text as well: 3000000000 becomes -1294967296.
  if (value > std::numeric_limits<int>::max()) return static_cast<int>(static_cast<unsigned int>(value));
  return static_cast<int>(value);
}

int TRegIniFile::ReadInteger(const QString& section, const QString& name, int def) const {
  const QVariant v = settings_->value(Key(section, name));
  if (!v.isValid()) return def;
  return ParseInteger(ReadString(section, name, QString()), def);
}

bool TRegIniFile::ReadBool(const QString& section, const QString& name, bool def) const {
  return ReadInteger(section, name, def ? 1 : 0) != 0;
}

void TRegIniFile::WriteString(const QString& section, const QString& name, const QString& value) {
  settings_->setValue(Key(section, name), value);
}

void TRegIniFile::WriteInteger(const QString& section, const QString& name, int value) {
  // Stored as text because ReadString throws on a value whose type is not QString, even one set in
  // this session.
  WriteString(section, name, QString::number(value));
}

void TRegIniFile::WriteBool(const QString& section, const QString& name, bool value) {
  WriteString(section, name, value ? "1" : "0");
}

void TRegIniFile::Flush() {
  settings_->sync();
  if (settings_->status() != QSettings::NoError)
    throw QuelmixError("Could not write settings to " + settings_->fileName().toStdString());
}

QString TRegIniFile::FileName() const { return settings_->fileName(); }

}  // namespace quelmix
