#pragma once
#include <QFile>
#include <QString>

namespace quelmix {

// Writes a file whole or not at all: the bytes go to a temporary file of its own beside the
// target (".NAME.XXXXXX", or ".quelmix-XXXXXX" where that name would be too long), which
// replaces the target only at Commit; on any failure, or without Commit, the old file stays as
// it was and no temporary is left behind. Every write is checked as it happens (nothing is
// buffered for later, where a full disk could go unnoticed).
// Every name takes the same path, whatever its bytes: a symbolic link is followed; a target the
// user may not write is refused, as a plain create-and-replace would refuse it. A writable
// target in a folder the user may not write (or may not rename over it in, as another user's
// file in /tmp) is written in place; only there a failure can leave the file half-written. A
// device such as /dev/full is written in place too; a pipe, a socket or any other target that
// is not a regular file is refused ("not a regular file"): a rename would destroy it.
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

  bool open();
  bool write(const void* data, qint64 size);
  bool commit();
  // The system's text for the last failure.
  QString errorString() const { return error_; }

private:
  bool openInPlace();
  // replacedMode: the mode bits of the file replaced; -1 for a new file.
  bool openTemporary(const QByteArray& folder, const QByteArray& name, int replacedMode);
  void discard();
  bool fail(const QString& why);

  QString path_;
  QString target_;           // after links
  QByteArray targetNative_;  // its bytes, as the system takes them
  QByteArray temp_;          // the temporary's bytes
  Durability durability_;
  QFile out_;
  bool inPlace_ = false;
  bool failed_ = false;
  int liveSlot_ = -1;  // the temporary's place among those removed on an interrupt
  QString error_;
};

// A new file of this writer's own in folder, "PREFIXxxxxxx SUFFIX" with a random part, made
// empty at Create and removed when the object goes (also after a failure), or by an interrupt
// (RemoveTemporariesOnInterrupt). For a file made only to be read once by this program, such
// as a multi-game image on its way to the flash: two programs on one folder never share one.
class ScratchFile {
public:
  // Private: only the user may read it (a copy of what came on stdin, in the system's folder).
  enum class Access { Shared, Private };
  ScratchFile(const QString& folder, const QString& prefix, const QString& suffix, Access access = Access::Shared);
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  // False with ErrorString() when no file can be made in the folder.
  bool create();
  // The file's path once made (before: the folder's pattern, for messages).
  QString path() const { return path_; }
  QString errorString() const { return error_; }

private:
  QString folder_, prefix_, suffix_;
  Access access_;
  QString path_;
  bool created_ = false;
  int liveSlot_ = -1;
  QString error_;
};

// The whole of bytes into path, as above; throws nothing, returns false and sets *error.
bool writeWholeFile(const QString& path, const QByteArray& bytes, QString* error = nullptr,
                    WholeFile::Durability durability = WholeFile::Durability::Synced);

// From now on an interrupt (Ctrl-C, SIGTERM, a closed terminal or pipe) first removes the
// temporaries of the writes under way, then ends the program as the signal would have. For the
// command line; a signal the program was started with ignored stays ignored.
void removeTemporariesOnInterrupt();

}  // namespace quelmix
