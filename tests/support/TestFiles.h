#pragma once
// Whole files for tests: write one, read one back. Qt tests take their fresh folder from
// QTemporaryDir; the link layer's tests, whose code takes std::string paths and knows no Qt,
// have ScopedDir. Header-only.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace quelmix::test {

// Writes bytes as the whole file at path and gives the path back. A file that cannot be
// written fails the calling test.
inline QString writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.flush())
    ADD_FAILURE() << "cannot write " << path.toStdString() << ": " << f.errorString().toStdString();
  return path;
}

// The whole file; empty when it cannot be read.
inline QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A fresh folder below the system's temporary folder, removed with everything in it.
class ScopedDir {
public:
  ScopedDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quelmix-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~ScopedDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScopedDir(const ScopedDir&) = delete;
  ScopedDir& operator=(const ScopedDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes bytes as the whole file at relative, making the folders on the way.
  void write(const std::filesystem::path& relative, const std::string& bytes) const {
    std::filesystem::create_directories((path_ / relative).parent_path());
    std::ofstream(path_ / relative, std::ios::binary) << bytes;
  }
  // The whole file at relative; empty when it cannot be read.
  std::string read(const std::filesystem::path& relative) const {
    std::ifstream in(path_ / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

private:
  std::filesystem::path path_;
};

}  // namespace quelmix::test
