// Found by the ROM header fuzz target: a name with a character beyond the Basic Multilingual
// Plane (U+F38F3, whose second UTF-16 half is U+DCF3) was taken for a name holding a byte that is
// not UTF-8, turned into other bytes at the open, and the game was left out of the list.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>

#include "core/cart/RomImage.h"
#include "core/common/LocalFiles.h"
#include "core/library/GameDirectory.h"
#include "support/RomFixture.h"

namespace quelmix {
namespace {

TEST(LocalNames, ACharacterBeyondTheBasicPlaneIsNoKeptByte) {
  QTemporaryDir dir;
  const std::vector<std::uint8_t> rom = buildRomImage(RomImageSpec{});
  struct Case {
    QByteArray name;
    bool raw;
  };
  const Case cases[] = {{"a\xf0\xb3\xa3\xb3"
                         "b.gb",
                         false},
                        {"\xf0\x9f\x8e\xae.gb", false},
                        {"c\xe9\xf0\xb3\xa3\xb3.gb", true}};
  // Made and removed through the system: Qt would leave a name it cannot spell behind with the folder.
  std::vector<std::unique_ptr<test::RawFile>> files;
  for (const Case& c : cases) {
    files.push_back(std::make_unique<test::RawFile>(
        dir.path(), c.name, QByteArray(reinterpret_cast<const char*>(rom.data()), qsizetype(rom.size()))));
    const QString name = decodeLocalName(c.name);
    EXPECT_EQ(holdsRawBytes(name), c.raw) << c.name.toHex().toStdString();
    EXPECT_EQ(encodeLocalName(name), c.name) << c.name.toHex().toStdString();
    EXPECT_TRUE(readRomHeader(dir.path() + "/" + name)) << c.name.toHex().toStdString();
  }
  int listed = 0;
  for (const LocalEntry& e : listLocalDirectory(dir.path())) listed += e.kind == LocalEntry::File;
  EXPECT_EQ(listed, 3);
}

}  // namespace
}  // namespace quelmix
