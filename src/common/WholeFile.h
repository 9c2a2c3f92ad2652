#pragma once
#include <QString>

namespace quelmix {

// Writes a file whole or not at all: the bytes go to a temporary file beside the target, which
// replaces the target only at Commit; on any failure, or without Commit, the old file stays as it
// was and no temporary is left behind. Every write is checked as it happens (nothing is buffered
// for later, where a full disk could go unnoticed).
// A target that exists and is not a regular file (a device such as /dev/full, a pipe) is written
// in place instead: renaming over it would destroy the node. A symbolic link is followed.
class WholeFile {
public:
  // Synced: the data reaches the disk before it replaces the old file, so even a power cut leaves
  // the old or the new file (saves, backups, the cache). Unsynced: only the program's own crash
  // is covered; for outputs that can be made again at once (multi-game images).
  enum class Durability { Synced, Unsynced };

  explicit WholeFile(const QString& path, Durability durability = Durability::Synced);
  ~WholeFile();
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;

  bool Open();
  bool Write(const void* data, qint64 size);
  bool Commit();
  // The system's text for the last failure.
  QString ErrorString() const { return error_; }

private:
  void Discard();
  bool Fail(int errnoValue);

  QString path_;
  QString target_;
  QString temp_;
  Durability durability_;
  int fd_ = -1;
  bool inPlace_ = false;
  bool failed_ = false;
  QString error_;
};

// The whole of bytes into path, as above; throws nothing, returns false and sets *error.
bool WriteWholeFile(const QString& path, const QByteArray& bytes, QString* error = nullptr,
                    WholeFile::Durability durability = WholeFile::Durability::Synced);

}  // namespace quelmix
