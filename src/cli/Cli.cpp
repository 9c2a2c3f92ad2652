/*
 * Turns the program's words into an action: a usage error, printed help, a registered command, the
 * demo, or the window. RunCli strips the program name and passes the rest to RunCliWords, which
 * lets Parse sort them into a Parsed and then acts on the first outcome that applies. A result of
 * -1 asks the caller to open the window; other results are exit statuses. Port choices meant for
 * the window travel through the shared Options(), and the demo request through DemoFlag, so both
 * must be set before the window reads them.
 */
#include "cli/Cli.h"

#include <QFile>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "common/AppPaths.h"
#include "common/SharedOptions.h"
#include "cart/SampleRoms.h"
#include "cli/CliCartSession.h"
#include "cli/CliRegistry.h"

namespace quelmix::cli {

namespace {

// One row drives three things: Parse looks up the name and learns whether a value must follow, and
// HelpText and ManPage print the row.
struct GlobalOption {
  const char* name;
  const char* value;  // nullptr: a flag
  const char* help;
};

// A new row also needs a branch in Apply: Parse accepts each name listed here, and Apply ignores a
// name it has no branch for.
const GlobalOption kGlobalOptions[] = {
    {"--port", "sim|0x378|/dev/parportN",
     "The programmer's port: the built-in simulated programmer (the default for commands), an LPT base "
     "address, or a parallel port device."},
    {"--trace", "FILE", "Write every port access to FILE, one line each."},
    {"--data-dir", "DIR", "Keep the program's files (settings, cache, SRAM snapshots, virtual card) in DIR."},
    {"--chip", "4Mb|16Mb|none",
     "Simulator: the flash chip of the virtual card; a stored card of another chip is replaced by an empty one."},
    {"--card", "DIR", "Simulator: the folder of the virtual card (default: card in the data folder)."},
    {"--no-snapshot", nullptr, "Do not copy the SRAM into the snapshot folder before it is overwritten or erased."},
    {"--gbpack", "FILE", "The GBPack menu program that build puts in front of the games."},
    {"--demo", nullptr,
     "Make sample ROMs and start the window on the simulator; without a display, flash a sample ROM, back it "
     "up and compare."},
    {"--help", nullptr, "Show this help."},
    {"--version", nullptr, "Show the version."},
    {"--man", nullptr, "Print the manual page quelmix(1)."},
};

// The function-local static is shared between RunCliWords, which sets it, and DemoRequested, which
// reads it.
bool& DemoFlag() {
  static bool requested = false;
  return requested;
}

// What Parse found, before anything has been acted on. A non-empty error outranks the other
// fields, and a null command means no command word was given.
struct Parsed {
  CliContext ctx;
  bool portGiven = false, help = false, version = false, man = false, demo = false;
  const CliCommand* command = nullptr;
  std::string error;
};

// Base 0 lets stoul read 0x378 and 888 as the same address. The used count must reach the end of
// the text, so 378h is refused, as are 0 and anything above 0xFFFF, the 16-bit port range. stoul
// throws on text without a number or on overflow, which also counts as invalid.
bool ValidPort(const std::string& port) {
  if (port == "sim" || port.rfind("/dev/", 0) == 0) return true;
  try {
    std::size_t used = 0;
    const unsigned long base = std::stoul(port, &used, 0);
    return used == port.size() && base > 0 && base <= 0xFFFF;
  } catch (const std::exception&) {
    return false;
  }
}

// Stores one option in the Parsed. A bad value is stored too, but the error set beside it makes
// both callers stop before using it. When an option is repeated, the later value replaces the
// earlier one.
void Apply(Parsed& p, const std::string& name, const std::string& value) {
  CliContext& c = p.ctx;
  if (name == "--port") {
    if (!ValidPort(value)) p.error = "invalid port " + value + " (sim, a base address such as 0x378, or /dev/parportN)";
    c.port = value;
    p.portGiven = true;
  } else if (name == "--trace") {
    c.trace = value;
  } else if (name == "--data-dir") {
    c.dataDir = value;
  } else if (name == "--chip") {
    if (value != "4Mb" && value != "16Mb" && value != "none") p.error = "invalid chip " + value + " (4Mb, 16Mb or none)";
    c.chip = value;
    c.chipGiven = true;
  } else if (name == "--card") {
    c.cardDir = value;
  } else if (name == "--no-snapshot") {
    c.noSnapshot = true;
  } else if (name == "--gbpack") {
    c.gbpack = value;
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

// Global options come first, then the command's name (one or two words) and its own words.
Parsed Parse(const std::vector<std::string>& words) {
  Parsed p;
  std::size_t i = 0;
  for (; i < words.size() && p.error.empty(); ++i) {
    std::string word = words[i];
    if (word == "-h") word = "--help";
    // The first word without a leading -- ends the global options, so a command's own options,
    // such as those after diagnose, are left for the command.
    if (word.rfind("--", 0) != 0) break;
    // Both spellings work: --port=0x378 splits at index 6 into --port and 0x378. Without an equals
    // sign eq is npos, and substr then yields the whole word.
    const std::size_t eq = word.find('=');
    const std::string name = word.substr(0, eq);
    const GlobalOption* option = nullptr;
    for (const GlobalOption& o : kGlobalOptions)
      if (name == o.name) option = &o;
    if (!option) {
      p.error = "unknown option " + name;
    } else if (!option->value) {
      if (eq != std::string::npos) p.error = name + " takes no value";
      Apply(p, name, "");
    } else if (eq != std::string::npos) {
      Apply(p, name, word.substr(eq + 1));
    } else if (i + 1 < words.size()) {
      // The next word is taken as the value whatever it looks like, and the increment keeps the
      // loop from reading it again as an option.
      Apply(p, name, words[++i]);
    } else {
      p.error = name + " needs a value";
    }
  }
  if (!p.error.empty() || i >= words.size()) return p;
  for (const CliCommand& command : Commands()) {
    const bool twoWords = command.name.find(' ') != std::string::npos;
    // A two-word name wins over a one-word name in either order of registration: it overwrites an
    // earlier match, while the one-word test below gives way to a command already found.
    if (twoWords && i + 1 < words.size() && command.name == words[i] + " " + words[i + 1]) p.command = &command;
    if (!twoWords && command.name == words[i] && !p.command) p.command = &command;
  }
  if (!p.command) {
    p.error = "unknown command " + words[i];
    return p;
  }
  // Skips the words of the command's name. For --port sim diagnose --data-lines, i is 2 and first
  // is 3, so args holds only --data-lines.
  const std::size_t first = i + (p.command->name.find(' ') != std::string::npos ? 2 : 1);
  p.ctx.args.assign(words.begin() + std::ptrdiff_t(first), words.end());
  return p;
}

std::string OptionWords(const GlobalOption& o) { return std::string(o.name) + (o.value ? std::string(" ") + o.value : ""); }

// roff needs its own escapes for backslashes and minus signs.
std::string Roff(const std::string& text) {
  std::string out;
  for (char ch : text) {
    if (ch == '\\') out += "\\e";
    else if (ch == '-') out += "\\-";
    else out += ch;
  }
  // A line that starts with a dot or an apostrophe would be read by roff as a request; the
  // zero-width \& in front makes it plain text.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

// Without a display: the whole round trip on the virtual card, on the command line.
int DemoWithoutDisplay(CliContext ctx, const QStringList& roms) {
  // The simulator must be chosen before the session is built, because the session's constructor
  // picks its port from ctx. ctx is a copy, so the caller's port stays as it was.
  ctx.out("No display found; showing the command line instead.\n");
  ctx.port = "sim";
  // Takes the second sample ROM, or the first when there is only one.
  const QString rom = roms.value(1, roms.value(0));
  const QString backup = AppPaths::DataFile("demo-backup.gb");
  CliCartSession session(ctx);
  if (session.Run("Flash Cart...", [&](CartOps& ops) { return ops.FlashRom(rom); },
                  "Flashed rom from " + rom.toStdString() + ".", "Failed to flash rom.", true) != 0)
    return 1;
  if (session.Run("Backup Rom...", [&](CartOps& ops) { return ops.BackupRom(backup, true); },
                  "Rom backed-up to " + backup.toStdString() + ".", "Failed to back-up rom.", false) != 0)
    return 1;
  QFile a(rom), b(backup);
  // A file that cannot be opened counts as a difference, so 0 is returned only after both were
  // read and compared.
  const bool equal = a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly) && a.readAll() == b.readAll();
  ctx.out(equal ? "The backup equals the flashed ROM.\n" : "The backup differs from the flashed ROM.\n");
  return equal ? 0 : 1;
}

}  // namespace

// A variable that is set but empty counts as missing. QT_QPA_PLATFORM is accepted as well, since
// it can select a Qt platform that needs no display server.
bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

QString DemoRomFolder() { return AppPaths::DataFile("sample-roms"); }
bool DemoRequested() { return DemoFlag(); }

std::string HelpText() {
  std::string text = std::string("Quelmix ") + QUELMIX_VERSION_TEXT +
                     ": Game Boy flash cartridges on the GB Exchanger.\n\n"
                     "Usage: quelmix [GLOBAL OPTIONS] [COMMAND ...]\n"
                     "Without a command the window starts.\n\nGlobal options:\n";
  for (const GlobalOption& o : kGlobalOptions) text += "  " + OptionWords(o) + "\n      " + o.help + "\n";
  text += "\nCommands:\n";
  for (const CliCommand& c : Commands())
    text += "  " + c.synopsis + "\n      " + c.help + "\n      Example: " + c.example + "\n";
  text += "\nExit status: 0 success, 1 the operation failed, 2 usage error.\n";
  return text;
}

// Table text goes through Roff, while the markup around it is added afterwards; escaping the
// finished page would destroy its own requests and font changes.
std::string ManPage() {
  std::string m = std::string(".TH QUELMIX 1 \"\" \"Quelmix ") + QUELMIX_VERSION_TEXT + "\" \"User Commands\"\n";
  m += ".SH NAME\nquelmix \\- Game Boy flash cartridges on the GB Exchanger\n";
  m += ".SH SYNOPSIS\n.B quelmix\n[\\fIGLOBAL OPTIONS\\fR] [\\fICOMMAND\\fR ...]\n";
  m += ".SH DESCRIPTION\nWithout a command, quelmix starts its window. With a command it works on the "
       "cartridge in the programmer from the command line and prints the same messages as the window.\n";
  m += ".SH GLOBAL OPTIONS\n";
  for (const GlobalOption& o : kGlobalOptions)
    m += ".TP\n.B " + Roff(o.name) + (o.value ? " \\fI" + Roff(o.value) + "\\fR" : "") + "\n" + Roff(o.help) + "\n";
  m += ".SH COMMANDS\n";
  for (const CliCommand& c : Commands())
    m += ".TP\n.B " + Roff(c.synopsis) + "\n" + Roff(c.help) + "\n.br\nExample: \\fB" + Roff(c.example) + "\\fR\n";
  m += ".SH EXIT STATUS\n0 success, 1 the operation failed, 2 usage error.\n";
  return m;
}

// The order of the checks sets the priority: an error beats everything, --version, --help and
// --man beat a command, and a command beats --demo.
int RunCliWords(const std::vector<std::string>& words, const Output& out, const Output& err, bool terminal) {
  Parsed p = Parse(words);
  p.ctx.out = out;
  p.ctx.err = err;
  p.ctx.terminal = terminal;
  if (!p.error.empty()) {
    err("quelmix: " + p.error + "\nTry 'quelmix --help'.\n");
    return 2;
  }
  // Has to come before the command and the demo, since both find their files through AppPaths.
  if (!p.ctx.dataDir.empty()) AppPaths::SetDataDir(QString::fromStdString(p.ctx.dataDir));
  if (p.version) {
    out(std::string("Quelmix ") + QUELMIX_VERSION_TEXT + "\n");
    return 0;
  }
  if (p.help) {
    out(HelpText());
    return 0;
  }
  if (p.man) {
    out(ManPage());
    return 0;
  }
  if (p.command) return p.command->run(p.ctx);
  if (p.demo) {
    const QStringList roms = MakeSampleRoms(DemoRomFolder());
    if (roms.isEmpty()) {
      err("quelmix: could not make the sample ROMs in " + DemoRomFolder().toStdString() + "\n");
      return 1;
    }
    if (!HasDisplay()) return DemoWithoutDisplay(p.ctx, roms);
    DemoFlag() = true;
    Options().UseSimulator = true;
    Options().ForcedFromCommandLine = true;
    return -1;
  }
  if (!HasDisplay()) {
    // No window can open here; say so instead of letting the window system abort.
    out("No display found; showing the command line instead.\n\n" + HelpText());
    return 2;
  }
  // The window: the port options hold for it too.
  if (p.portGiven && p.ctx.port == "sim") {
    Options().UseSimulator = true;
    Options().ForcedFromCommandLine = true;
  } else if (p.portGiven && p.ctx.port.rfind("/dev/", 0) != 0) {
    Options().UseSimulator = false;
    // ValidPort has already limited the number to 1 through 0xFFFF, so stoul cannot throw here and
    // the cast loses nothing.
    Options().PortBase = std::uint16_t(std::stoul(p.ctx.port, nullptr, 0));
    Options().ForcedFromCommandLine = true;
  }
  return -1;
}

int RunCli(int argc, char** argv) {
  // With an argc of 0 there is no program name to skip, and the range is simply empty.
  const std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto print = [](std::FILE* stream) {
    return [stream](const std::string& text) {
      std::fwrite(text.data(), 1, text.size(), stream);
      // Flushing each text shows partial lines at once and keeps stdout and stderr in the order
      // they were written.
      std::fflush(stream);
    };
  };
  return RunCliWords(words, print(stdout), print(stderr), isatty(STDOUT_FILENO) != 0);
}

// Answers from a parse of its own, without printing or touching Options(), so it can be asked
// before RunCli. It mirrors the checks in RunCliWords; a new outcome there that opens no window
// needs a matching test here.
bool StartsWindow(int argc, char** argv) {
  const Parsed p = Parse(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  if (!p.error.empty() || p.command || p.help || p.version || p.man) return false;
  return HasDisplay();
}

}  // namespace quelmix::cli
