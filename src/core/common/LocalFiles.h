#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <vector>

namespace quelmix {

// File names as the file system holds them. On Linux a name is a string of bytes that need not
// be UTF-8, and Qt neither lists nor opens a name that is not. Such a name is held in a QString
// with every byte that does not decode as U+DC80 to U+DCFF (a lone surrogate, which no decoded
// name contains), so it turns back into the same bytes here. Valid UTF-8 names are Qt's own.
QString decodeLocalName(QByteArrayView bytes);
QByteArray encodeLocalName(const QString& path);
// Whether name holds bytes kept that way (a name Qt could not open).
bool holdsRawBytes(const QString& name);
// The name as a person reads it: one that holds such bytes is read as Latin-1, the single-byte
// text that names which are not UTF-8 mostly come from. For showing, not for opening.
QString readableName(const QString& name);

// Opens path read-only without waiting on a FIFO or a device. RegularOnly refuses anything but
// a regular file (after links), as a list of games on disk wants. On failure why (if given)
// says what the system said.
enum class LocalOpen { AnyFile, RegularOnly };
bool openLocalFile(QFile& file, const QString& path, LocalOpen kind = LocalOpen::AnyFile, QString* why = nullptr);
// The whole of the file at path, when it holds at most limit bytes: a read that cannot grow
// without end on a device (/dev/zero), a sparse file or a pipe. On failure why says what the
// system said, or for a file that holds more "it holds more than N KB" (limitName, when given,
// after it: "it holds more than 8192 KB, the largest Game Boy ROM").
bool readLocalFile(const QString& path, qint64 limit, QByteArray& bytes, QString* why = nullptr,
                   LocalOpen kind = LocalOpen::AnyFile, const QString& limitName = {});
// "it holds more than 8192 KB, the largest Game Boy ROM": why a file over limit is refused.
QString tooLargeText(qint64 limit, const QString& limitName = {});
// Whether path names a regular file (after links).
bool isLocalFile(const QString& path);
// Whether path names a directory (after links).
bool isLocalDirectory(const QString& path);
// Whether path names anything at all (after links).
bool localPathExists(const QString& path);

struct LocalEntry {
  enum Kind { File, Directory, Other };
  QString name;  // DecodeLocalName of the name's bytes
  Kind kind;     // after links; a link that leads nowhere is Other
};
// The entries of directory but "." and "..", in the order the file system returns them; none
// when it cannot be read.
std::vector<LocalEntry> listLocalDirectory(const QString& directory);

}  // namespace quelmix
