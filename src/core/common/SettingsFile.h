#pragma once
#include <QHash>
#include <QString>
#include <memory>
#include <optional>

class QSettings;

namespace quelmix {

// The settings key: sections of named string values. Every value is stored as text; integers
// and Booleans are parsed on the way in with the rules users' old settings rely on.
// A value QSettings reads as a list (a text with an unquoted comma, as a hand edit or an older
// version left it) is the text it was: its parts joined with ", ". A value that is no text at
// all (@Rect(...), @Variant(...), @Invalid()) throws QuelmixError naming its key; the key is
// remembered with the default the reader took instead, and writing that same default later
// leaves the stored value as it is: a close never puts an empty value over the user's.
class SettingsFile {
public:
  // Opens (creating on first write) the INI file at path.
  explicit SettingsFile(const QString& fileName);
  ~SettingsFile();
  SettingsFile(const SettingsFile&) = delete;
  SettingsFile& operator=(const SettingsFile&) = delete;

  QString readString(const QString& section, const QString& name, const QString& def) const;
  int readInteger(const QString& section, const QString& name, int def) const;
  bool readBool(const QString& section, const QString& name, bool def) const;

  void writeString(const QString& section, const QString& name, const QString& value);
  void writeInteger(const QString& section, const QString& name, int value);
  void writeBool(const QString& section, const QString& name, bool value);

  // Writes everything out now; throws QuelmixError when the file cannot be written.
  void flush();
  QString fileName() const;

  // The integer rules on their own: "0x"/"0X" with more than two characters and "$" are hex,
  // otherwise decimal after leading blanks and an optional sign; anything else gives def.
  static int parseInteger(const QString& text, int def);

private:
  bool fileHoldsValues() const;
  // The stored text, or nullopt when there is none; throws for a value that is no text,
  // remembering defText as what the reader took.
  std::optional<QString> text(const QString& section, const QString& name, const QString& defText) const;
  void write(const QString& section, const QString& name, const QString& text);

  std::unique_ptr<QSettings> settings_;
  mutable QHash<QString, QString> unreadable_;  // key -> the default text read in its place
};

}  // namespace quelmix
