#pragma once
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "support/QtPrinters.h"
#include "support/RomBuilder.h"
#include "support/TestFiles.h"

namespace quelmix::test {

// A game as the list reads it: a 64 KB file whose header says 64 KB (size code 1), neither
// colour nor SGB, not for Japan. The file keeps its length when a test sets another size code,
// so the size shown from the file and the one from the header stay apart.
inline RomBuilder gameRom(const std::string& title = "PUZZLE") {
  return RomBuilder().title(title).romSizeCode(1).length(64 * 1024);
}

// A file under a name Qt cannot spell, made and removed straight through the system (Qt would
// not see it to remove it with its folder).
class RawFile {
public:
  RawFile(const QString& dir, const QByteArray& name, const QByteArray& bytes)
      : path_(QFile::encodeName(dir) + '/' + name) {
    const int fd = ::open(path_.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
    ::close(fd);
  }
  ~RawFile() { ::unlink(path_.constData()); }
  RawFile(const RawFile&) = delete;
  RawFile& operator=(const RawFile&) = delete;

private:
  QByteArray path_;
};

}  // namespace quelmix::test
