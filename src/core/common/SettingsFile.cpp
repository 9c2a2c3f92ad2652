/*
 * Reads and writes typed settings in an INI file on top of QSettings. Reads go through text(),
 * which fetches the stored value as a string, and numbers and flags are then parsed from it with a
 * default to fall back on. A value that cannot be read as text throws and is remembered together
 * with its default, so that write() can avoid replacing it with that default. Changes are
 * confirmed on disk only by flush(), which throws on failure.
 */
#include "core/common/SettingsFile.h"

#include <QSettings>
#include <QStringList>
#include <cstdint>

#include "core/common/QuelmixError.h"

namespace quelmix {

namespace {
QString settingsKey(const QString& section, const QString& name) { return section + "/" + name; }
}  // namespace

SettingsFile::SettingsFile(const QString& fileName)
    : settings_(std::make_unique<QSettings>(fileName, QSettings::IniFormat)) {}

// Pending changes are still written here, but a failure goes unreported; call flush() first to
// learn of one.
SettingsFile::~SettingsFile() {
  if (settings_) settings_->sync();
}

std::optional<QString> SettingsFile::text(const QString& section, const QString& name, const QString& defText) const {
  const QString key = settingsKey(section, name);
  const QVariant v = settings_->value(key);
  if (v.typeId() == QMetaType::QString) return v.toString();
  // QSettings splits an unquoted INI value at its commas, so a text such as "a, b" arrives as a
  // list and is put together again.
  if (v.typeId() == QMetaType::QStringList) return v.toStringList().join(", ");
  if (!v.isValid() && !settings_->contains(key)) return std::nullopt;
  // Recorded before the throw: a caller that catches the error and carries on with its default may
  // later write that default back.
  unreadable_.insert(key, defText);
  throw QuelmixError(
      QString("The setting %1 in section %2 of %3 is not a text and cannot be read; it is left in the file as "
              "it is.")
          .arg(name, section, settings_->fileName())
          .toStdString());
}

QString SettingsFile::readString(const QString& section, const QString& name, const QString& def) const {
  return text(section, name, def).value_or(def);
}

namespace {
// Gives -1 for a character that is no digit in this base: 'a' is 10 in hex but is refused in
// decimal.
int digitValue(QChar c, int base) {
  const char16_t u = c.unicode();
  int d = -1;
  if (u >= '0' && u <= '9')
    d = u - '0';
  else if (u >= 'a' && u <= 'f')
    d = u - 'a' + 10;
  else if (u >= 'A' && u <= 'F')
    d = u - 'A' + 10;
  return d < base ? d : -1;
}
}  // namespace

// Takes decimal with an optional sign, or unsigned hex after 0x or $: "$1F" gives 31 and " -5"
// gives -5. Anything else gives def, including empty text, a lone "$", trailing spaces and spaces
// before a hex prefix.
int SettingsFile::parseInteger(const QString& text, int def) {
  const qsizetype size = text.size();
  qsizetype i = 0;
  int base = 10;
  bool negative = false;
  if (size > 2 && (text.startsWith("0x") || text.startsWith("0X"))) {
    base = 16;
    i = 2;
  } else if (text.startsWith('$')) {
    base = 16;
    i = 1;
  } else {
    while (i < size && text[i] == ' ') ++i;
    if (i < size && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  }
  if (i == size) return def;
  // Hex may spell the full 32-bit pattern (0xFFFFFFFF is -1); decimal must fit an int.
  const std::uint64_t limit = base == 16 ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
  std::uint64_t value = 0;
  for (; i < size; ++i) {
    const int d = digitValue(text[i], base);
    if (d < 0) return def;
    value = value * base + d;
    // Checked after each digit, so value is at most 32 bits wide before the next multiplication
    // and cannot overflow its 64 bits, however long the text is.
    if (value > limit) return def;
  }
  if (base == 16) return static_cast<int>(static_cast<std::uint32_t>(value));
  // Negated in 64 bits because 2147483648, allowed after a minus sign, does not fit an int until
  // it is negative.
  return static_cast<int>(negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value));
}

int SettingsFile::readInteger(const QString& section, const QString& name, int def) const {
  // The default is passed in the same form writeInteger() produces, so write() can recognise it by
  // comparing texts.
  const std::optional<QString> stored = text(section, name, QString::number(def));
  return stored ? parseInteger(*stored, def) : def;
}

// Any number but 0 counts as true. A word such as "true" is not a number and gives def.
bool SettingsFile::readBool(const QString& section, const QString& name, bool def) const {
  return readInteger(section, name, def ? 1 : 0) != 0;
}

void SettingsFile::write(const QString& section, const QString& name, const QString& text) {
  const QString key = settingsKey(section, name);
  const auto unread = unreadable_.constFind(key);
  if (unread != unreadable_.constEnd()) {
    // What the reader took for a value it could not read: the stored value stays.
    if (*unread == text) return;
    // A text other than the default is a real change, so it replaces the unreadable value and the
    // key is then treated as normal.
    unreadable_.erase(unread);
  }
  settings_->setValue(key, text);
}

void SettingsFile::writeString(const QString& section, const QString& name, const QString& value) {
  write(section, name, value);
}

void SettingsFile::writeInteger(const QString& section, const QString& name, int value) {
  write(section, name, QString::number(value));
}

void SettingsFile::writeBool(const QString& section, const QString& name, bool value) {
  write(section, name, value ? "1" : "0");
}

// The file as it is now holds every value this key holds, and reads without a fault.
bool SettingsFile::fileHoldsValues() const {
  const QSettings stored(settings_->fileName(), QSettings::IniFormat);
  const QStringList keys = settings_->allKeys();
  // Equal counts together with the loop below rule out extra keys in the file as well as missing
  // or differing ones.
  if (stored.allKeys().size() != keys.size() || stored.status() != QSettings::NoError) return false;
  for (const QString& key : keys)
    if (stored.value(key) != settings_->value(key)) return false;
  return true;
}

void SettingsFile::flush() {
  settings_->sync();
  const QSettings::Status status = settings_->status();
  // QSettings keeps the first fault it met, also that of reading a damaged file (NUL bytes) it
  // has since written over: there only the file itself tells whether the write went through.
  if (status == QSettings::NoError || (status == QSettings::FormatError && fileHoldsValues())) return;
  throw QuelmixError("Could not write settings to " + settings_->fileName().toStdString());
}

QString SettingsFile::fileName() const { return settings_->fileName(); }

}  // namespace quelmix
