#include "core/cli/Cli.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/common/AppPaths.h"
#include "core/common/LocalFiles.h"
#include "core/common/SharedOptions.h"
#include "core/cart/KnownDumps.h"
#include "core/cart/PortSetting.h"
#include "core/cart/SampleRoms.h"
#include "core/cli/CliCartSession.h"
#include "core/cli/CliOutput.h"
#include "core/cli/CliRegistry.h"
#include "core/cli/GlobalOptions.h"

namespace quelmix::cli {

namespace {

constexpr GlobalOption kGlobalOptions[] = {
    {"--port", nullptr, "sim|LPT1|LPT2|0x378|/dev/parportN",
     "The programmer's port: the built-in simulated programmer, LPT1 (0x378) or LPT2 (0x278) as the window's "
     "options name them, an LPT base address, or a parallel port device. Without it, the port chosen in the "
     "window's options.",
     ValueKind::Port},
    {"--trace", nullptr, "FILE",
     "Write every port access to FILE, one line each. An existing FILE is replaced only as a backup is: asked on a "
     "terminal, else with --yes.",
     ValueKind::File},
    {"--data-dir", nullptr, "DIR", "Keep the program's files (settings, cache, SRAM snapshots, virtual card) in DIR.",
     ValueKind::Dir},
    {"--chip", nullptr, "4Mb|16Mb|none",
     "Simulator: the flash chip of the virtual card; a stored card of another chip is replaced by an empty one.",
     ValueKind::Word},
    {"--card", nullptr, "DIR", "Simulator: the folder of the virtual card (default: card in the data folder).",
     ValueKind::Dir},
    {"--no-snapshot", nullptr, nullptr,
     "Do not copy the SRAM into the snapshot folder before it is overwritten or erased."},
    {"--gbpack", nullptr, "FILE", "The GBPack menu program that build puts in front of the games.", ValueKind::File},
    {"--yes", "-y", nullptr, "Erase and overwrite without asking."},
    {"--quiet", "-q", nullptr, "Print only failures and errors, and on the simulator the line that says so."},
    {"--verbose", "-v", nullptr, "Also print the port, the files and the time each operation took."},
    {"--log", nullptr, "FILE",
     "Append every message to FILE, each with the time it was shown; a log that cannot be written fails the run.",
     ValueKind::File},
    {"--json", nullptr, nullptr,
     "Print the run's result as one JSON object on stdout, also when it fails (\"ok\": false and the \"error\"); "
     "every command but diagnose."},
    {"--dat", nullptr, "FILE",
     "A list of known good dumps, a DAT file in either layout: the XML one of the preservation projects or "
     "clrmamepro's text (as RetroArch's databases keep it). header, backup, flash and verify say whether the ROM is "
     "in it.",
     ValueKind::File},
    {"--demo", nullptr, nullptr,
     "Make sample ROMs and start the window on the simulator; without a display, flash a sample ROM, back it "
     "up and compare."},
    {"--help", "-h", nullptr, "Show this help, or with a command that command's."},
    {"--version", nullptr, nullptr, "Show the version."},
    {"--man", nullptr, nullptr, "Print the manual page quelmix(1)."},
};

// Every option with a value says what the value is; a flag takes none.
static_assert(std::all_of(std::begin(kGlobalOptions), std::end(kGlobalOptions),
                          [](const GlobalOption& o) { return (o.value == nullptr) == (o.kind == ValueKind::None); }));

// Qt's own options, which the window's application object takes off the command line; only
// without a command. A value is the next word, or after "=" where Qt takes that form too.
struct WindowOption {
  const char* name;  // without the dash; Qt takes one or two
  bool value;
  bool joined;  // -style=fusion as well
};

const WindowOption kWindowOptions[] = {
    {"platform", true, false},
    {"platformpluginpath", true, false},
    {"platformtheme", true, false},
    {"plugin", true, false},
    {"display", true, false},
    {"geometry", true, false},
    {"qwindowgeometry", true, false},
    {"title", true, false},
    {"qwindowtitle", true, false},
    {"icon", true, false},
    {"qwindowicon", true, false},
    {"name", true, false},
    {"style", true, true},
    {"stylesheet", true, true},
    {"reverse", false, false},
    {"nograb", false, false},
    {"dograb", false, false},
    {"widgetcount", false, false},
};

// The window option word is, and whether its value is the next word; nullptr: none.
const WindowOption* findWindowOption(const std::string& word, bool* valueFollows) {
  if (word.size() < 2 || word[0] != '-') return nullptr;
  const std::string bare = word.substr(word[1] == '-' ? 2 : 1);
  for (const WindowOption& o : kWindowOptions) {
    if (bare == o.name) {
      *valueFollows = o.value;
      return &o;
    }
    if (o.joined && bare.rfind(std::string(o.name) + "=", 0) == 0 && bare.size() > std::strlen(o.name) + 1) {
      *valueFollows = false;
      return &o;
    }
  }
  return nullptr;
}

const GlobalOption* findOption(const std::string& name) {
  for (const GlobalOption& o : kGlobalOptions)
    if (name == o.name || (o.shortName && name == o.shortName)) return &o;
  return nullptr;
}

bool& demoFlag() {
  static bool requested = false;
  return requested;
}

QStringList& filesFlag() {
  static QStringList files;
  return files;
}

struct Parsed {
  CliContext ctx;
  bool portGiven = false, help = false, version = false, man = false, demo = false;
  const CliCommand* command = nullptr;
  std::vector<const CliCommand*> helpOf;  // --help after the first word of two-word commands: theirs
  std::string error;
  std::string hint;           // a line after the error instead of "Try 'quelmix --help'."
  QStringList files;          // ROM files the window opens, absolute
  bool displayGiven = false;  // -platform or -display: a window can open without DISPLAY
};

// The window's names for the two usual ports, in any case: the base address they stand for.
std::string lptBase(const std::string& port) {
  std::string upper = port;
  for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  if (upper == "LPT1") return "0x378";
  if (upper == "LPT2") return "0x278";
  return std::string();
}

bool validPort(const std::string& port) {
  if (port == "sim" || (port.rfind("/dev/", 0) == 0 && port.size() > 5)) return true;
  // Digits only: stoul would also take leading blanks and a sign.
  if (port.empty() || port.find_first_not_of("0123456789abcdefABCDEFxX") != std::string::npos) return false;
  try {
    std::size_t used = 0;
    const unsigned long base = std::stoul(port, &used, 0);
    return used == port.size() && base > 0 && base <= 0xFFFF;
  } catch (const std::exception&) {
    return false;
  }
}

// The first usage error of the line is the one said.
void fail(Parsed& p, const std::string& error) {
  if (p.error.empty()) p.error = error;
}

void apply(Parsed& p, const std::string& name, const std::string& value) {
  CliContext& c = p.ctx;
  if (name == "--port") {
    if (!validPort(value) && lptBase(value).empty())
      fail(p, "invalid port " + value + " (sim, LPT1, LPT2, a base address such as 0x378, or /dev/parportN)");
    c.port = lptBase(value).empty() ? value : lptBase(value);
    p.portGiven = true;
  } else if (name == "--trace") {
    c.trace = value;
  } else if (name == "--data-dir") {
    c.dataDir = value;
  } else if (name == "--chip") {
    if (value != "4Mb" && value != "16Mb" && value != "none") fail(p, "invalid chip " + value + " (4Mb, 16Mb or none)");
    c.chip = value;
    c.chipGiven = true;
  } else if (name == "--card") {
    c.cardDir = value;
  } else if (name == "--no-snapshot") {
    c.noSnapshot = true;
  } else if (name == "--gbpack") {
    c.gbpack = value;
  } else if (name == "--yes") {
    c.yes = true;

  } else if (name == "--quiet") {
    c.quiet = true;
  } else if (name == "--verbose") {
    c.verbose = true;
  } else if (name == "--log") {
    c.log = value;
  } else if (name == "--json") {
    c.json = true;
  } else if (name == "--dat") {
    c.dat = value;
  } else if (name == "--demo") {
    p.demo = true;
  } else if (name == "--help") {
    p.help = true;
  } else if (name == "--version") {
    p.version = true;
  } else if (name == "--man") {
    p.man = true;
  }
}

bool looksLikeOption(const std::string& word) { return word.size() > 1 && word[0] == '-'; }

// Edits (insert, delete, change one letter) from a to b.
std::size_t distance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The command name nearest to a mistyped one, when it is near enough to be meant.
std::string nearest(const std::string& typed) {
  std::string best;
  std::size_t bestDistance = 3;
  for (const CliCommand& c : commands()) {
    const std::size_t d = distance(typed, c.name);
    if (d < bestDistance) {
      best = c.name;
      bestDistance = d;
    }
  }
  return best;
}

void findCommand(Parsed& p, std::vector<std::string>& rest) {
  // The command is the first word that is not an option; an option before it is no command's.
  std::size_t at = 0;
  bool afterEnd = false;
  for (; at < rest.size(); ++at) {
    if (rest[at] == "--") {
      afterEnd = true;
      continue;
    }
    if (afterEnd || !looksLikeOption(rest[at])) break;
    p.error = "unknown option " + rest[at].substr(0, rest[at].find('='));
    return;
  }
  if (at >= rest.size()) return;
  const std::string first = rest[at];
  const std::string second = at + 1 < rest.size() ? rest[at + 1] : std::string();
  std::vector<const CliCommand*> following;
  for (const CliCommand& c : commands()) {
    if (c.name == first) p.command = &c;
    if (c.name.rfind(first + " ", 0) == 0) {
      following.push_back(&c);
      if (c.name == first + " " + second) p.command = &c;
    }
  }
  if (!p.command && !following.empty() && (second.empty() || looksLikeOption(second))) {
    if (p.help) {
      p.helpOf = following;
      return;
    }
    p.error = first + " needs one more word:";
    for (const CliCommand* c : following) p.hint += "  quelmix " + c->synopsis + "\n";
    return;
  }
  if (!p.command) {
    const std::string typed = following.empty() ? first : first + " " + second;
    p.error = "unknown command " + typed;
    const std::string suggestion = nearest(typed);
    if (!suggestion.empty()) p.hint = "Did you mean '" + suggestion + "'?\n";
    return;
  }
  // One word, or two; a single word may hold a space ("erase sram" quoted as one argument).
  const std::size_t words = p.command->name == first ? 1 : 2;
  rest.erase(rest.begin() + std::ptrdiff_t(at), rest.begin() + std::ptrdiff_t(at + words));
  // A "--" before the command ends the command's options too.
  if (afterEnd) {
    rest.erase(std::find(rest.begin(), rest.end(), "--"));
    rest.insert(rest.begin(), "--");
  }
  p.ctx.args = std::move(rest);
}

bool isCommandWord(const std::string& word) {
  for (const CliCommand& c : commands())
    if (c.name == word || c.name.rfind(word + " ", 0) == 0) return true;
  return false;
}

// Without a command, what is left are Qt's options and the ROM files the window opens. A first
// word that is a command, or one that is no file, stays for findCommand to judge as before.
void takeWindowWords(Parsed& p, std::vector<std::string>& rest) {
  std::vector<std::string> kept;
  std::vector<std::string> positional;
  std::string unknownOption;
  bool afterEnd = false;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const std::string& word = rest[i];
    if (!afterEnd && word == "--") {
      afterEnd = true;
      kept.push_back(word);
      continue;
    }
    bool valueFollows = false;
    const WindowOption* option = afterEnd ? nullptr : findWindowOption(word, &valueFollows);
    if (option) {
      if (valueFollows && i + 1 >= rest.size()) {
        p.error = word + " needs a value";
        return;
      }
      if (std::string(option->name) == "platform" || std::string(option->name) == "display") p.displayGiven = true;
      if (valueFollows) ++i;
      continue;
    }
    if (!afterEnd && looksLikeOption(word)) {
      if (unknownOption.empty()) unknownOption = word;
      kept.push_back(word);
      continue;
    }
    // The first plain word decides: a command keeps every word as it came.
    if (positional.empty() && isCommandWord(word)) {
      p.displayGiven = false;
      return;
    }
    positional.push_back(word);
    kept.push_back(word);
  }
  if (positional.empty() || !QFileInfo(QString::fromLocal8Bit(positional.front().c_str())).isFile()) {
    rest = std::move(kept);
    return;
  }
  if (!unknownOption.empty()) {
    p.error = "unknown option " + unknownOption.substr(0, unknownOption.find('='));
    return;
  }
  for (const std::string& word : positional) {
    const QFileInfo file(QString::fromLocal8Bit(word.c_str()));
    if (!file.isFile()) {
      p.error = (file.exists() ? "not a file: " : "no such file: ") + word;
      return;
    }
    p.files << file.absoluteFilePath();
  }
  rest.clear();
}

// Global options anywhere up to "--"; the rest (the command and its own words) in their order.
Parsed parse(const std::vector<std::string>& words) {
  Parsed p;
  std::vector<std::string> rest;
  bool ended = false;
  // Past an error too, so that the command (and --json) is known for what is said about it.
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (ended || !looksLikeOption(word)) {
      rest.push_back(word);
      continue;
    }
    if (word == "--") {
      ended = true;
      rest.push_back(word);
      continue;
    }
    const std::size_t eq = word.rfind("--", 0) == 0 ? word.find('=') : std::string::npos;
    const GlobalOption* option = findOption(word.substr(0, eq));
    if (!option) {
      rest.push_back(word);  // the command's own option, judged by the command
      continue;
    }
    const std::string name = option->name;
    if (!option->value) {
      if (eq != std::string::npos) fail(p, name + " takes no value");
      apply(p, name, "");
      continue;
    }
    std::string value;
    if (eq != std::string::npos)
      value = word.substr(eq + 1);
    else if (i + 1 < words.size())
      value = words[++i];
    if (value.empty())
      fail(p, name + " needs a value");
    else
      apply(p, name, value);
  }
  if (!p.error.empty()) {
    // Only to know the command: the error of the options stands.
    Parsed found;
    found.help = p.help;
    findCommand(found, rest);
    p.command = found.error.empty() ? found.command : nullptr;
    return p;
  }
  takeWindowWords(p, rest);
  if (p.error.empty()) findCommand(p, rest);
  if (p.error.empty() && p.command && (p.version || p.man))
    p.error = std::string(p.version ? "--version" : "--man") + " takes no command";
  return p;
}

// Words of text, wrapped to width columns, every line indented by indent spaces.
std::string wrap(const std::string& text, std::size_t indent, std::size_t width) {
  std::string out, line(indent, ' ');
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    if (line.size() > indent && line.size() + 1 + word.size() > width) {
      out += line + "\n";
      line = std::string(indent, ' ');
    }
    if (line.size() > indent) line += ' ';
    line += word;
    start = end + 1;
  }
  return out + line + "\n";
}

std::string optionWords(const GlobalOption& o) {
  return (o.shortName ? std::string(o.shortName) + ", " : std::string()) + o.name +
         (o.value ? std::string(" ") + o.value : "");
}

// roff needs its own escapes for backslashes and minus signs.
std::string roff(const std::string& text) {
  std::string out;
  for (char ch : text) {
    if (ch == '\\')
      out += "\\e";
    else if (ch == '-')
      out += "\\-";
    else
      out += ch;
  }
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

// The window honours the global options for this run; none of them is stored.
void windowOptions(const Parsed& p) {
  SharedOptions& o = options();
  if (p.portGiven) setPortForRun(o, p.ctx.port);
  o.traceFile = QString::fromStdString(p.ctx.trace);
  o.cardDir = p.ctx.cardDir.empty() ? QString() : QDir(QString::fromStdString(p.ctx.cardDir)).absolutePath();
  if (p.ctx.chipGiven) o.simChip = QString::fromStdString(p.ctx.chip);
  o.noSnapshot = p.ctx.noSnapshot;
  if (!p.ctx.gbpack.empty()) {
    o.gbPackFileName = QString::fromStdString(p.ctx.gbpack);
    o.gbPackFromCommandLine = true;
  }
}

// Without a display: the whole round trip on the virtual card, on the command line.
int demoWithoutDisplay(CliContext ctx, const QStringList& roms) {
  message(ctx, "No display found; showing the command line instead.");
  ctx.port = "sim";
  const QString rom = roms.value(1, roms.value(0));
  const QString backup = AppPaths::dataFile("demo-backup.gb");
  CliCartSession session(ctx);
  if (session.run(CartCommands::flashRom(rom)) != 0) return 1;
  if (session.run(CartCommands::backupRom(backup, true)) != 0) return 1;
  QFile a(rom), b(backup);
  const bool equal = a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly) && a.readAll() == b.readAll();
  message(ctx, equal ? "The backup equals the flashed ROM." : "The backup differs from the flashed ROM.",
          equal ? Say::Info : Say::Error);
  return equal ? 0 : 1;
}

// Whether a and b name the same file: the same inode where both exist, else the same cleaned
// absolute path.
bool sameFile(const std::string& a, const std::string& b) {
  const QString pa = pathArgument(a), pb = pathArgument(b);
  struct stat sa = {};
  struct stat sb = {};
  if (::stat(encodeLocalName(pa).constData(), &sa) == 0 && ::stat(encodeLocalName(pb).constData(), &sb) == 0)
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  return QDir::cleanPath(QDir::current().absoluteFilePath(pa)) == QDir::cleanPath(QDir::current().absoluteFilePath(pb));
}

// Whether word is an option of command's own that takes the next word as its value.
bool takesValue(const CliCommand* command, const std::string& word) {
  return command && std::any_of(command->options.begin(), command->options.end(),
                                [&word](const CliOption& o) { return o.name == word && o.value != ValueKind::None; });
}

// The files the run reads or writes, as named: the command's words that are no option or an
// option's value (every word after "--"), and --dat and --gbpack. "-" is a stream, no file.
std::vector<std::string> runFiles(const Parsed& p) {
  const CliContext& ctx = p.ctx;
  std::vector<std::string> files;
  bool ended = false;
  for (std::size_t i = 0; i < ctx.args.size(); ++i) {
    const std::string& word = ctx.args[i];
    if (!ended && word == "--") {
      ended = true;
    } else if (!ended && takesValue(p.command, word)) {
      ++i;
    } else if ((ended || !looksLikeOption(word)) && word != "-") {
      files.push_back(word);
    }
  }
  for (const std::string* option : {&ctx.dat, &ctx.gbpack})
    if (!option->empty()) files.push_back(*option);
  return files;
}

// Whether file is the regular file a standard stream was redirected into or from (> file, < file).
bool isStreamFile(const std::string& file, int fd) {
  struct stat stream = {};
  struct stat named = {};
  return ::fstat(fd, &stream) == 0 && S_ISREG(stream.st_mode) &&
         ::stat(encodeLocalName(pathArgument(file)).constData(), &named) == 0 && stream.st_dev == named.st_dev &&
         stream.st_ino == named.st_ino;
}

// Why the trace or the log cannot go where they were named: into a file the run itself reads or
// writes (also through stdin or stdout), or both into one file. Empty when they can.
std::string fileClash(const Parsed& p) {
  const CliContext& c = p.ctx;
  if (!c.trace.empty() && !c.log.empty() && sameFile(c.trace, c.log))
    return "--trace and --log name the same file " + c.log + "; give each a file of its own";
  for (const auto& [option, file] : {std::pair{"--trace", &c.trace}, std::pair{"--log", &c.log}})
    if (!file->empty() && (isStreamFile(*file, STDOUT_FILENO) || isStreamFile(*file, STDIN_FILENO)))
      return std::string(option) + " " + *file +
             " is the file standard output or standard input was redirected to; give it a file of its own";
  for (const std::string& file : runFiles(p)) {
    if (!c.trace.empty() && sameFile(c.trace, file))
      return "--trace " + c.trace + " is a file this command reads or writes; give the trace a file of its own";
    if (!c.log.empty() && sameFile(c.log, file))
      return "--log " + c.log + " is a file this command reads or writes; give the log a file of its own";
  }
  return {};
}

// The trace starts its file afresh: an existing one is overwritten only as a backup's is. A
// device or a FIFO is written into, not replaced. -1 when it may be; else the exit status.
int confirmTrace(const CliContext& ctx) {
  const QString trace = pathArgument(ctx.trace);
  if (ctx.trace.empty() || !isLocalFile(trace)) return -1;
  return confirmOverwrite(ctx, trace);
}

// A log that could not be written fails the run, whatever the operation gave.
int failedByLog(const CliContext& ctx, int status) { return status == 0 && *ctx.logFailed ? 1 : status; }

}  // namespace

std::span<const GlobalOption> globalOptions() { return kGlobalOptions; }

int terminalWidth(int fd) {
  winsize size{};
  if (isatty(fd) && ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

bool hasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

QString demoRomFolder() { return AppPaths::dataFile("sample-roms"); }
bool demoRequested() { return demoFlag(); }
QStringList filesToOpen() { return filesFlag(); }

std::string helpText(int width) {
  const std::size_t w = std::size_t(std::max(width, 40));
  std::string text =
      wrap(std::string("Quelmix ") + QUELMIX_VERSION_TEXT + ": Game Boy flash cartridges on the GB Exchanger.", 0, w) +
      "\nUsage: quelmix [GLOBAL OPTIONS] [COMMAND ...]\n       quelmix [GLOBAL OPTIONS] [QT OPTIONS] [FILE ...]\n" +
      wrap(
          "Without a command the window starts; given ROM files, on the folder of the first with those games "
          "selected. Qt's own options (-style, -platform, -display, ...) go to the window. Global options may "
          "stand anywhere; \"--\" ends them.",
          0, w) +
      "\nGlobal options:\n";
  for (const GlobalOption& o : kGlobalOptions) text += "  " + optionWords(o) + "\n" + wrap(o.help, 6, w);
  text += "\nCommands:\n";
  for (const CliCommand& c : commands())
    text += "  " + c.synopsis + "\n" + wrap(c.help, 6, w) + wrap("Example: " + c.example, 6, w);
  text += "\n" + wrap("Exit status: 0 success, 1 the operation failed, 2 usage error.", 0, w);
  return text;
}

std::string commandHelp(const CliCommand& c, int width) {
  const std::size_t w = std::size_t(std::max(width, 40));
  return "Usage: quelmix " + c.synopsis + "\n" + wrap(c.help, 2, w) + wrap("Example: " + c.example, 2, w);
}

std::string manPage() {
  std::string m = std::string(".TH QUELMIX 1 \"\" \"Quelmix ") + QUELMIX_VERSION_TEXT + "\" \"User Commands\"\n";
  m += ".SH NAME\nquelmix \\- Game Boy flash cartridges on the GB Exchanger\n";
  m += ".SH SYNOPSIS\n.B quelmix\n[\\fIGLOBAL OPTIONS\\fR] [\\fICOMMAND\\fR ...]\n.br\n.B quelmix\n"
       "[\\fIGLOBAL OPTIONS\\fR] [\\fIQT OPTIONS\\fR] [\\fIFILE\\fR ...]\n";
  m += ".SH DESCRIPTION\nWithout a command, quelmix starts its window; given ROM files, on the folder of the first "
       "with those games selected, and Qt's own options (such as \\fB\\-style\\fR, \\fB\\-platform\\fR and "
       "\\fB\\-display\\fR) go to the window. With a command it works on the "
       "cartridge in the programmer from the command line and prints the same messages as the window: "
       "messages and the progress bar on standard error, data and reports on standard output. Global "
       "options may stand before or after the command; \\fB\\-\\-\\fR ends them.\n";
  m += ".SH GLOBAL OPTIONS\n";
  for (const GlobalOption& o : kGlobalOptions)
    m += ".TP\n.B " + roff(optionWords(o).substr(0, optionWords(o).find(o.name) + std::strlen(o.name))) +
         (o.value ? " \\fI" + roff(o.value) + "\\fR" : "") + "\n" + roff(o.help) + "\n";
  m += ".SH COMMANDS\n";
  for (const CliCommand& c : commands())
    m += ".TP\n.B " + roff(c.synopsis) + "\n" + roff(c.help) + "\n.br\nExample: \\fB" + roff(c.example) + "\\fR\n";
  m += ".SH EXIT STATUS\n0 success, 1 the operation failed, 2 usage error.\n";
  m +=
      ".SH FILES\n"
      ".TP\n.I ~/.config/Quelmix/Quelmix.ini\nThe settings: port, emulator, GBPack menu program, window layout.\n"
      ".TP\n.I ~/.local/share/Quelmix/gbcache.ini\nThe game information cache, with the comments typed for each game.\n"
      ".TP\n.I ~/.local/share/Quelmix/snapshots/\nCopies of the cartridge's SRAM taken before anything overwrites or "
      "erases it; the newest 50 are kept.\n"
      ".TP\n.I ~/.local/share/Quelmix/card/\nThe simulated programmer's virtual card (flash and SRAM).\n"
      ".TP\n.I ~/.local/share/Quelmix/multirom-XXXXXX.tmp\nThe multi-game image of one build while it is flashed, "
      "each build its own; removed when the flash has ended.\n"
      ".PP\nRun from a build tree, all of them are kept beside the binary; with \\fB\\-\\-data\\-dir\\fR, in that "
      "folder.\n";
  m += ".SH ENVIRONMENT\n"
       ".TP\n.B XDG_CONFIG_HOME\nThe folder of the settings instead of \\fI~/.config\\fR.\n"
       ".TP\n.B XDG_DATA_HOME\nThe folder of the data files instead of \\fI~/.local/share\\fR.\n"
       ".TP\n.B DISPLAY\\fR, \\fBWAYLAND_DISPLAY\nWithout either (and without \\fBQT_QPA_PLATFORM\\fR) no window "
       "can open: quelmix without a command shows this help instead.\n"
       ".TP\n.B QUELMIX_MESSAGE_LOG\nA file to which the window appends every message it shows.\n";
  m += ".SH EXAMPLES\n"
       "Flash a game on the simulated programmer and read it back:\n.PP\n.nf\n"
       "quelmix \\-\\-port sim flash game.gb\nquelmix \\-\\-port sim backup copy.gb\ncmp game.gb copy.gb\n.fi\n.PP\n"
       "Save the SRAM of the cartridge on the real programmer, then check the cable:\n.PP\n.nf\n"
       "quelmix \\-\\-port 0x378 sram save game.sav\nquelmix \\-\\-port /dev/parport0 \\-\\-trace wire.txt check\n.fi\n"
       ".PP\nA backup into a pipe:\n.PP\n.nf\nquelmix backup \\- | sha1sum\n.fi\n";
  m += ".SH SEE ALSO\n.BR modprobe (8),\n.BR setcap (8),\n.BR mgba\\-qt (6)\n";
  return m;
}

int runCliWords(const std::vector<std::string>& words, const Output& out, const Output& err, bool terminal, int width) {
  CliIo io;
  io.out = out;
  io.err = err;
  io.terminal = terminal;
  io.width = width;
  return runCliWords(words, io);
}

namespace {

int runParsed(Parsed& p, const CliIo& io) {
  const Output& out = io.out;
  const Output& err = io.err;
  const int width = io.width;
  p.ctx.out = out;
  p.ctx.err = err;
  p.ctx.outOk = io.outOk;
  p.ctx.terminal = io.terminal;
  p.ctx.barWidth = io.barWidth;
  p.ctx.width = width;
  p.ctx.ask = io.ask;
  p.ctx.outTerminal = io.outTerminal;
  p.ctx.input = io.input;
  if (!p.error.empty()) {
    err("quelmix: " + p.error + "\n" + (p.hint.empty() ? "Try 'quelmix --help'.\n" : p.hint));
    return 2;
  }
  if (const std::string clash = fileClash(p); !clash.empty()) {
    err("quelmix: " + clash + "\n");
    return 2;
  }
  if (!p.ctx.dataDir.empty()) AppPaths::setDataDir(QString::fromStdString(p.ctx.dataDir));
  if (!p.ctx.dat.empty()) {
    try {
      p.ctx.knownDumps =
          std::make_shared<const KnownDumps>(KnownDumps::load(QString::fromLocal8Bit(p.ctx.dat.c_str())));
    } catch (const std::exception& e) {
      err(std::string("quelmix: ") + e.what() + "\n");
      return 2;
    }
  }
  if (!p.ctx.log.empty()) {
    QFile log(QString::fromLocal8Bit(p.ctx.log.c_str()));
    if (!log.open(QIODevice::WriteOnly | QIODevice::Append)) {
      err("quelmix: cannot write the log " + p.ctx.log + ": " + log.errorString().toStdString() + "\n");
      return 2;
    }
  }
  if (p.version) {
    out(std::string("Quelmix ") + QUELMIX_VERSION_TEXT + "\n");
    return 0;
  }
  if (p.help) {
    std::string text;
    for (const CliCommand* c : p.helpOf) text += (text.empty() ? "" : "\n") + commandHelp(*c, width);
    out(!text.empty() ? text : p.command ? commandHelp(*p.command, width) : helpText(width));
    return 0;
  }
  if (p.man) {
    out(manPage());
    return 0;
  }
  if (p.command) {
    if (const int refused = confirmTrace(p.ctx); refused >= 0) return refused;
    return failedByLog(p.ctx, p.command->run(p.ctx));
  }
  if (p.demo) {
    const QStringList roms = makeSampleRoms(demoRomFolder());
    if (roms.isEmpty()) {
      err("quelmix: could not make the sample ROMs in " + demoRomFolder().toStdString() + "\n");
      return 1;
    }
    if (const int refused = confirmTrace(p.ctx); refused >= 0) return refused;
    if (!hasDisplay() && !p.displayGiven) return failedByLog(p.ctx, demoWithoutDisplay(p.ctx, roms));
    demoFlag() = true;
    filesFlag() = p.files;
    p.ctx.port = "sim";
    p.portGiven = true;
    windowOptions(p);
    return -1;
  }
  if (!hasDisplay() && !p.displayGiven) {
    // No window can open here; say so instead of letting the window system abort.
    err("No display found; showing the command line instead.\n\n" + helpText(width));
    return 2;
  }
  // The window's trace starts its file afresh too.
  if (const int refused = confirmTrace(p.ctx); refused >= 0) return refused;
  windowOptions(p);
  filesFlag() = p.files;
  return -1;
}

// The start of a usage error's line on stderr ("quelmix: ..."; scan's "usage: ..."): its text.
std::string usageErrorText(const std::string& text) {
  const std::string line = text.substr(0, text.find('\n'));
  if (line.rfind("quelmix: ", 0) == 0) return line.substr(9);
  if (line.rfind("usage: ", 0) == 0) return line;
  return std::string();
}

}  // namespace

int runCliWords(const std::vector<std::string>& words, const CliIo& io) {
  if (!words.empty() && words[0] == "--completion") {
    // Hidden: the build writes the installed completion scripts with it.
    const std::string script = words.size() == 2 ? completionScript(words[1]) : std::string();
    if (script.empty()) {
      io.err("quelmix: --completion bash|zsh\n");
      return 2;
    }
    io.out(script);
    return 0;
  }
  Parsed p = parse(words);
  // With --json every run of a command prints one object, also one that ends before the command's
  // own (a usage error, a file that cannot be read, a refused question). diagnose's report is text.
  if (!p.ctx.json || !p.command || p.help || p.command->name == "diagnose") return runParsed(p, io);
  const auto run = std::make_shared<JsonRun>();
  p.ctx.jsonRun = run;
  CliIo tracked = io;
  tracked.err = [run, err = io.err](const std::string& text) {
    if (run->error.empty()) run->error = usageErrorText(text);
    err(text);
  };
  const int status = runParsed(p, tracked);
  if (!run->printed) {
    QJsonObject object{{"command", QString::fromStdString(p.command->name)}, {"ok", status == 0}};
    if (status != 0 && run->error.empty()) object.insert("error", QString("failed with exit status %1").arg(status));
    printJson(p.ctx, object);
  }
  return status;
}

int runCli(int argc, char** argv) {
  const std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  // A write to stdout that fails (a full disk, /dev/full) is said once and fails the run; what
  // comes after it is dropped. A closed pipe ends the program by SIGPIPE, silently, as it does
  // any Unix tool; where SIGPIPE is ignored, its EPIPE needs no words either.
  auto outFailed = std::make_shared<bool>(false);
  const bool errTerminal = isatty(STDERR_FILENO) != 0;
  auto failOut = [outFailed, errTerminal](int error) {
    if (*outFailed) return;
    *outFailed = true;
    if (error == EPIPE) return;
    // A progress bar may stand on the line.
    std::fprintf(stderr, "%squelmix: cannot write standard output: %s\n", errTerminal ? "\r\033[K" : "",
                 std::strerror(error));
    std::fflush(stderr);
  };
  // Messages and a terminal's output go out at once; data into a pipe or a file goes out in
  // stdio's blocks (scan's rows: one write per block, not per row), and at the end.
  const bool outAtOnce = isatty(STDOUT_FILENO) != 0;
  CliIo io;
  io.out = [outFailed, failOut, outAtOnce](const std::string& text) {
    if (*outFailed) return;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || (outAtOnce && std::fflush(stdout) != 0))
      failOut(errno);
  };
  io.outOk = [outFailed, failOut](bool flush) {
    if (!*outFailed && flush && std::fflush(stdout) != 0) failOut(errno);
    return !*outFailed;
  };
  io.err = [](const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  };
  io.terminal = errTerminal;
  io.width = terminalWidth(STDOUT_FILENO);  // the help goes to stdout
  // The bar goes to stderr, which may be a terminal while stdout is a pipe (backup - | sha1sum).
  io.barWidth = [] { return terminalWidth(STDERR_FILENO); };
  io.outTerminal = isatty(STDOUT_FILENO) != 0;
  if (isatty(STDIN_FILENO) && isatty(STDERR_FILENO)) {
    io.ask = [](const std::string& prompt) {
      std::fputs(prompt.c_str(), stderr);
      std::fflush(stderr);
      std::string answer;
      for (int c; (c = std::fgetc(stdin)) != EOF && c != '\n';) answer += char(c);
      return answer;
    };
  }
  if (!isatty(STDIN_FILENO)) {
    io.input = [](std::size_t limit) {
      std::string bytes;
      char block[65536];
      while (bytes.size() <= limit) {
        const std::size_t n = std::fread(block, 1, std::min(sizeof block, limit + 1 - bytes.size()), stdin);
        if (n == 0) break;
        bytes.append(block, n);
      }
      return bytes;
    };
  }
  int status = runCliWords(words, io);
  if (status < 0) return status;  // the window starts: stdout stays open
  // The last block goes out only now, and a file system may say no only at the close.
  io.outOk(true);
  if (std::fclose(stdout) != 0) failOut(errno);
  if (*outFailed && status == 0) status = 1;
  return status;
}

bool startsWindow(int argc, char** argv) {
  const Parsed p = parse(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  if (!p.error.empty() || p.command || p.help || p.version || p.man) return false;
  return hasDisplay() || p.displayGiven;
}

}  // namespace quelmix::cli
