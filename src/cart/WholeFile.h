#pragma once
#include <QString>
#include <memory>

class QFileDevice;

namespace quelmix {

// Writes a file whole or not at all: the bytes go to a temporary file beside the target, which
// replaces the target only at Commit; on any failure the old file stays as it was and no
// temporary is left behind. A target that exists and is not a regular file (a device such as
// /dev/full, a pipe) is written in place instead: renaming over it would destroy the node, and a
// device cannot be replaced atomically anyway.
class WholeFile {
public:
  explicit WholeFile(const QString& path);
  ~WholeFile();  // without Commit: nothing changes
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;

  bool Open();
  // True when every byte was taken (a buffered write may still fail at Commit).
  bool Write(const void* data, qint64 size);
  bool Commit();

private:
  QString path_;
  std::unique_ptr<QFileDevice> file_;
  bool inPlace_ = false;
};

}  // namespace quelmix
