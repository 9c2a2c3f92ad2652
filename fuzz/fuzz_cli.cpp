// The command line with any words, run in-process against the simulated programmer: it always
// ends with an exit status, prints something, and touches nothing outside its own folder.
//
// Input: the words, separated by line feeds; after a NUL byte, the contents of a file "in.bin"
// the words may name. Words are kept inside the run's folder: a slash becomes '_', ".." becomes
// '_', and the port is always "sim" (never a real port): given first, and for every --port. The
// run's folder holds a few ROM files, save files, a game list, a menu program and a ROM folder
// (see Fixtures), and is emptied again before the next run. A crash leaves the process in that
// folder: give libFuzzer an absolute -artifact_prefix (scripts/fuzz.sh does) so the input is kept
// where it can be found.
#include <algorithm>
#include <QDir>
#include <QFile>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "FuzzQt.h"
#include "FuzzSupport.h"
#include "core/common/AppPaths.h"
#include "core/common/SharedOptions.h"
#include "core/cart/CartHeader.h"
#include "core/cart/RomChecks.h"
#include "core/cart/RomImage.h"
#include "core/cli/Cli.h"
#include "core/multibuild/MultiGameList.h"

namespace quelmix::fuzz {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMostWords = 16;
constexpr std::size_t kMostOutput = 1 << 20;

std::vector<std::uint8_t> rom(RomImageSpec spec) { return buildRomImage(spec); }

std::string asText(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The files every run starts with, made once: fixtures/ holds them, run/ is where a run works.
struct Fixtures {
  Fixtures() : root(scratchDir()), fixtures(root + "/fixtures"), run(root + "/run") {
    fs::create_directories(fixtures + "/roms");
    fs::create_directories(run);
    RomImageSpec game;
    game.title = "GAME";
    RomImageSpec big;
    big.title = "BIG";
    big.cartType = 0x01;
    big.romSizeCode = 2;
    RomImageSpec bad = game;
    bad.title = "BAD";
    std::vector<std::uint8_t> badRom = rom(bad);
    badRom[HeaderAt::Logo] ^= 0xFF;
    RomImageSpec menu;
    menu.title = "GBPACK";
    put("game.gb", asText(rom(game)));
    put("big.gb", asText(rom(big)));
    put("bad.gb", asText(badRom));
    put("odd.gb", std::string(1000, 'x'));
    put("gbpack.gb", asText(rom(menu)));
    put("save.sav", std::string(8192, '\x5A'));
    put("all.sav", std::string(4 * 8192, '\xA5'));
    put("roms/game.gb", asText(rom(game)));
    put("roms/big.gb", asText(rom(big)));
    put("roms/notes.txt", "not a game");
    MultiEntries list = {{"GAME", 0, {"32", QString::fromStdString(run + "/game.gb")}},
                         {"BIG", 0, {"128", QString::fromStdString(run + "/big.gb")}}};
    writeGameList(QString::fromStdString(fixtures + "/list.gls"), list);
    put("Quelmix.ini", "[SETTINGS]\r\nGBPack=" + run + "/gbpack.gb\r\n");
  }
  void put(const std::string& name, const std::string& bytes) const { writeFileOrDie(fixtures + "/" + name, bytes); }

  // Empties the run's folder and copies the fixtures in (the folder itself stays: it is the
  // working directory).
  // Whatever a run left (a file where a fixture folder goes, a folder it could not empty) must not
  // stop the next one: fall back to making the folder anew, and give up loudly only if that fails.
  void reset() const {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(run, ec)) fs::remove_all(entry.path(), ec);
    if (!ec) fs::copy(fixtures, run, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    if (!ec) return;
    ec.clear();
    fs::remove_all(run, ec);
    fs::create_directories(run, ec);
    if (!ec) fs::copy(fixtures, run, fs::copy_options::recursive, ec);
    if (ec) {
      std::fprintf(stderr, "fuzz_cli: cannot reset %s: %s\n", run.c_str(), ec.message().c_str());
      std::abort();
    }
  }

  std::string root, fixtures, run;
};

std::string sanitized(std::string word) {
  for (char& c : word)
    if (c == '/') c = '_';
  if (word == "..") word = "_";
  return word;
}

std::vector<std::string> wordsOf(const std::string& text) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start <= text.size() && words.size() < kMostWords) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    words.push_back(sanitized(text.substr(start, end - start)));
    start = end + 1;
  }
  if (words.size() == 1 && words[0].empty()) words.clear();
  // A real port would reach whatever hardware sits at that address.
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "--port" && i + 1 < words.size()) words[i + 1] = "sim";
    if (words[i].rfind("--port=", 0) == 0) words[i] = "--port=sim";
  }
  // Without --port a command takes the stored port setting, a real port on a fresh folder.
  words.insert(words.begin(), {"--port", "sim"});
  return words;
}

std::vector<std::string> listing(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

const Fixtures& setup() {
  static const Fixtures* fixtures = [] {
    // No display: commands only, and --demo shows its command-line round trip.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) unsetenv(name);
    const auto* f = new Fixtures;
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "TMPDIR"}) setenv(name, f->run.c_str(), 1);
    startQt(false);
    return f;
  }();
  return *fixtures;
}

}  // namespace

void writeSeeds(SeedWriter& seeds) {
  const char* const lines[][2] = {
      {"check", "check"},
      {"check-4mb", "--chip\n4Mb\ncheck"},
      {"check-no-chip", "--chip=none\n--card\nmycard\ncheck"},
      {"flash", "--port\nsim\nflash\ngame.gb"},
      {"flash-4mb", "--chip=4Mb\nflash\nbig.gb"},
      {"flash-bad", "flash\nbad.gb"},
      {"flash-odd-size", "flash\nodd.gb"},
      {"backup", "backup\nout.gb\n-y"},
      {"backup-chip-size", "--chip\n4Mb\nbackup\nout.gb\n--chip-size"},
      {"erase-flash", "-y\nerase\nflash"},
      {"erase-sram-bank", "erase\nsram\n--bank\n2\n--yes"},
      {"sram-save", "sram\nsave\ns.sav"},
      {"sram-save-bank", "sram\nsave\ns.sav\n--bank=15"},
      {"sram-load", "--no-snapshot\nsram\nload\nall.sav"},
      {"sram-load-bank", "sram\nload\nsave.sav\n--bank=1"},
      {"header", "header\ngame.gb"},
      {"header-in", "header\nin.bin"},
      {"scan", "scan\nroms"},
      {"build", "--gbpack\ngbpack.gb\nbuild\nlist.gls\nout.gb"},
      {"build-settings", "build\nlist.gls\nmulti.gb"},
      {"trace", "--trace\ntrace.txt\ncheck"},
      {"data-dir", "--data-dir\nelsewhere\nsram\nsave\nx.sav"},
      {"help", "--help"},
      {"version", "--version"},
      {"man", "--man"},
      {"no-command", ""},
      {"unknown", "--bogus\nfrobnicate"},
  };
  for (const auto& line : lines) seeds.add(std::string(line[0]), std::string_view(line[1]));
  std::vector<std::uint8_t> rom = buildRomImage(RomImageSpec{});
  std::string withFile = std::string("header\nin.bin") + '\0' + std::string(rom.begin(), rom.begin() + 0x150);
  seeds.add("header-of-input", withFile);
  // A list of known dumps as in.bin, in either layout, naming the fixture's game.
  RomImageSpec game;
  game.title = "GAME";
  const std::vector<std::uint8_t> gameRom = buildRomImage(game);
  const RomChecks c = checkRom(QByteArray(reinterpret_cast<const char*>(gameRom.data()), qsizetype(gameRom.size())));
  const std::string size = std::to_string(c.size), crc = crc32Text(c.crc32).toStdString(), sha1 = c.sha1.toStdString();
  const std::string text = "clrmamepro (\n\tname \"Test\"\n)\ngame (\n\tname \"Game\"\n\trom ( name \"game.gb\" size " +
                           size + " crc " + crc + " sha1 " + sha1 +
                           " )\n)\ngame ( name \"Other\" rom ( name \"o.gb\" size 32768 crc 12345678 ) )\n";
  const std::string xml = "<?xml version=\"1.0\"?>\n<datafile>\n<game name=\"Game\"><rom name=\"game.gb\" size=\"" +
                          size + "\" crc=\"" + crc + "\"/></game>\n</datafile>\n";
  seeds.add("verify-dat-text", std::string("--dat\nin.bin\nverify\nroms") + '\0' + text);
  seeds.add("verify-dat-xml", std::string("--json\n--dat\nin.bin\nverify\nroms") + '\0' + xml);
  seeds.add("header-dat-text", std::string("--dat\nin.bin\nheader\ngame.gb") + '\0' + text);
}

}  // namespace quelmix::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quelmix;
  using namespace quelmix::fuzz;
  const Fixtures& f = setup();
  f.reset();
  // File words are relative to the run's folder. Only while the command runs: libFuzzer reads
  // its corpus by the paths it was given between runs.
  const std::string home = fs::current_path().string();
  if (::chdir(f.run.c_str()) != 0) std::abort();
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  if (nul != std::string::npos) writeFileOrDie(f.run + "/in.bin", std::string_view(input).substr(nul + 1));
  const std::vector<std::string> words = wordsOf(input.substr(0, nul));

  const QString run = QString::fromStdString(f.run);
  AppPaths::setExecutableDir(run);
  AppPaths::setDataDir(run);
  options() = SharedOptions{};

  std::string out, err;
  auto keep = [](std::string& into) {
    return [&into](const std::string& text) {
      if (into.size() < kMostOutput) into += text;
    };
  };
  const int status = cli::runCliWords(words, keep(out), keep(err), false);
  // QUELMIX_FUZZ_VERBOSE=1 shows what a run did, for looking at one input by hand.
  static const bool verbose = std::getenv("QUELMIX_FUZZ_VERBOSE") != nullptr;
  if (verbose) {
    std::string line = "quelmix";
    for (const std::string& w : words) line += " [" + w + "]";
    std::fprintf(stderr, "%s\n-> %d\nout: %s\nerr: %s\n", line.c_str(), status, out.c_str(), err.c_str());
  }
  FUZZ_CHECK(status >= -1 && status <= 2);
  // Every run says something, but a quiet one that went well.
  const bool quiet = std::find(words.begin(), words.end(), "-q") != words.end() ||
                     std::find(words.begin(), words.end(), "--quiet") != words.end();
  if (status != -1 && !(quiet && status == 0)) FUZZ_CHECK(!out.empty() || !err.empty());
  if (status == 2) FUZZ_CHECK(!err.empty() || out.find("Usage") != std::string::npos);

  // Nothing appeared beside the run's folder.
  const std::vector<std::string> root = listing(f.root);
  if (root != std::vector<std::string>{"fixtures", "run"}) {
    for (const std::string& name : root) std::fprintf(stderr, "beside the run's folder: %s\n", name.c_str());
    FUZZ_CHECK(!"a file outside the run's folder");
  }
  if (::chdir(home.c_str()) != 0) std::abort();
  return 0;
}
