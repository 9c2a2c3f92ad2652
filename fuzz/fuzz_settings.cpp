// The settings readers over any settings file: integers and Booleans read with their rules, or
// the default, or the error for a value that is not text; never a crash. Values read from a
// file written back and read again must come back the same.
//
// Input: the whole settings file. The same bytes are also given to ParseInteger as text.
#include <QSettings>
#include <QStringList>
#include <cstdint>
#include <limits>

#include "FuzzSupport.h"
#include "core/common/QuelmixError.h"
#include "core/common/SettingsFile.h"

namespace quelmix::fuzz {
namespace {

// The values the program itself keeps, by section.
const char* const kKnownValues[][2] = {
    {"WINDOWPOS", "LEFT"},       {"WINDOWPOS", "TOP"},           {"WINDOWPOS", "WIDTH"},
    {"WINDOWPOS", "HEIGHT"},     {"SETTINGS", "WINDOWSNTPATCH"}, {"SETTINGS", "LOCKCOMMENTS"},
    {"SETTINGS", "EMULATOR"},    {"SETTINGS", "PORT"},           {"SETTINGS", "EMULATORINCLUDEQUOTES"},
    {"SETTINGS", "GBPack"},      {"DIRECTORY", "CurrentDir"},    {"GAMELIST", "VIEWSTYLE"},
    {"MULTIBUILD", "VIEWSTYLE"},
};

struct Value {
  QString section, name;
};

// Every (section, name) the file holds, and the program's own.
QList<Value> valuesIn(const QString& fileName) {
  QList<Value> values;
  for (const auto& known : kKnownValues) values.push_back({known[0], known[1]});
  QSettings raw(fileName, QSettings::IniFormat);
  for (const QString& key : raw.allKeys()) {
    const qsizetype slash = key.indexOf('/');
    if (slash < 0)
      values.push_back({"General", key});
    else
      values.push_back({key.left(slash), key.mid(slash + 1)});
  }
  return values;
}

void checkInteger(const QString& text) {
  // A number is read back as itself, whatever default is given; and the program writes
  // integers in decimal, which must read back unchanged.
  const int a = SettingsFile::parseInteger(text, 0), b = SettingsFile::parseInteger(text, 1);
  if (a == b) FUZZ_CHECK(SettingsFile::parseInteger(QString::number(a), a ^ 1) == a);
}

}  // namespace

void writeSeeds(SeedWriter& seeds) {
  seeds.add("as-written",
            "[WINDOWPOS]\r\nLEFT=268\r\nTOP=249\r\nWIDTH=600\r\nHEIGHT=452\r\n\r\n"
            "[SETTINGS]\r\nWINDOWSNTPATCH=0\r\nLOCKCOMMENTS=0\r\nEMULATOR=/usr/games/emu\r\nPORT=888\r\n"
            "EMULATORINCLUDEQUOTES=1\r\nGBPack=/home/user/gbpack.gb\r\n\r\n"
            "[DIRECTORY]\r\nCurrentDir=/home/user/roms/\r\n\r\n"
            "[GAMELIST]\r\nVIEWSTYLE=3\r\n\r\n[MULTIBUILD]\r\nVIEWSTYLE=3\r\n");
  seeds.add("hex-port", "[SETTINGS]\nPORT=0x3BC\nWINDOWSNTPATCH=2\n");
  seeds.add("dollar-port", "[SETTINGS]\nPORT=$278\n");
  seeds.add("signs", "[WINDOWPOS]\nLEFT=  -12\nTOP=+7\nWIDTH=0XFFFFFFFF\nHEIGHT=2147483648\n");
  seeds.add("not-numbers", "[SETTINGS]\nPORT=abc\nLOCKCOMMENTS=1 \nWINDOWSNTPATCH=0x\n");
  seeds.add("not-text", "[SETTINGS]\nPORT=1, 2\nEMULATOR=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5)\n");
  seeds.add("huge-claim", "[SETTINGS]\nEMULATOR=@Variant(\\0\\0\\0\\t(\\0\\0\\0\\x5)\n");
  seeds.add("quoted", "[DIRECTORY]\nCurrentDir=\"C:\\\\Games\\\\\"\n[GAMELIST]\nVIEWSTYLE=-1\n");
  seeds.add("number", "-2147483648");
}

}  // namespace quelmix::fuzz

// A stored "@Variant(...)" value is decoded by Qt, which reserves whatever element count the
// bytes claim and carries on when that allocation fails (the value then reads as not text).
// Let the failed allocation return null here as it does outside the sanitizer, and refuse claims
// past 1 GB at once (a bogus count asks for tens of GB, which libFuzzer would report as running
// out of memory although the program only reads the value as not text).
// Qt also keeps recently closed settings files in a cache of its own, so every run looks like
// a leak to libFuzzer, and the leak scan after each one would be nine tenths of the time.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1:max_allocation_size_mb=1024:detect_leaks=0";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quelmix;
  using namespace quelmix::fuzz;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  checkInteger(QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())));
  checkInteger(QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size())));

  // A new name every time: settings files are cached by name.
  const std::string path = scratchPath("settings") + ".ini";
  writeFileOrDie(path, bytes);
  const QString fileName = QString::fromStdString(path);
  const std::string copyPath = scratchPath("copy") + ".ini";
  const QString copyName = QString::fromStdString(copyPath);
  QStringList texts;
  {
    const SettingsFile settings(fileName);
    for (const auto& [section, name] : valuesIn(fileName)) {
      try {
        const int i0 = settings.readInteger(section, name, 0);
        const int i1 = settings.readInteger(section, name, 1);
        FUZZ_CHECK(settings.readBool(section, name, false) == (i0 != 0));
        FUZZ_CHECK(settings.readBool(section, name, true) == (i1 != 0));
        texts.push_back(settings.readString(section, name, QString()));
      } catch (const QuelmixError&) {
        // A value that is not text: the error the guarded loads stop at.
      }
    }
  }
  {
    SettingsFile copy(copyName);
    for (qsizetype k = 0; k < texts.size(); ++k) copy.writeString("COPY", QString::number(k), texts[k]);
    copy.flush();
  }
  {
    const SettingsFile copy(copyName);
    for (qsizetype k = 0; k < texts.size(); ++k)
      FUZZ_CHECK(copy.readString("COPY", QString::number(k), QString()) == texts[k]);
  }
  std::remove(path.c_str());
  std::remove(copyPath.c_str());
  return 0;
}
