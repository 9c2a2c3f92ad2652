#pragma once
#include <QString>
#include <memory>

class QSettings;

namespace quelmix {

// The settings key: sections of named string values. Every value is stored as text; integers
// and Booleans are parsed on the way in with the rules users' old settings rely on.
// Reading a value that is not plain text (an INI list, say) throws QuelmixError, so a guarded
// load stops there.
class TRegIniFile {
public:
  // Opens (creating on first write) the INI file at path.
  explicit TRegIniFile(const QString& fileName);
  ~TRegIniFile();
  TRegIniFile(const TRegIniFile&) = delete;
  TRegIniFile& operator=(const TRegIniFile&) = delete;

  QString ReadString(const QString& section, const QString& name, const QString& def) const;
  int ReadInteger(const QString& section, const QString& name, int def) const;
  bool ReadBool(const QString& section, const QString& name, bool def) const;

  void WriteString(const QString& section, const QString& name, const QString& value);
  void WriteInteger(const QString& section, const QString& name, int value);
  void WriteBool(const QString& section, const QString& name, bool value);

  // Writes everything out now; throws QuelmixError when the file cannot be written.
  void Flush();
  QString FileName() const;

  // The integer rules on their own: "0x"/"0X" with more than two characters and "$" are hex,
  // otherwise decimal after leading blanks and an optional sign; anything else gives def.
  static int ParseInteger(const QString& text, int def);

private:
  bool FileHoldsValues() const;

  std::unique_ptr<QSettings> settings_;
};

}  // namespace quelmix
