// The shell completions, written from the tables the help is written from: the global options,
// and each command's own options and arguments.
#include <algorithm>
#include <string>
#include <vector>

#include "core/cli/Cli.h"
#include "core/cli/CliRegistry.h"
#include "core/cli/GlobalOptions.h"

namespace quelmix::cli {

namespace {

// The port words offered besides the parallel port devices present when completing.
constexpr const char* kPortWords[] = {"sim", "LPT1", "LPT2", "0x378", "0x278"};
// This glob is expanded by the completing shell at each completion, not by this program, so ports
// that appear later are offered without writing the script again.
constexpr const char* kPortDevices = "/dev/parport[0-9]*";

// One row for the script writers, in the same shape whether it came from a global option or from a
// command's own. The kind picks the shell code that completes the value; the words are read only
// for Number and Word.
struct CompletedOption {
  std::string name;
  ValueKind kind;
  std::vector<std::string> words;
};

// Empty pieces are dropped, so "a||b" split at '|' gives a and b, and an empty text gives no
// words. commandArguments relies on this when it looks at word[0]. The piece after the last
// separator is added after the loop.
std::vector<std::string> splitWords(const std::string& text, char by) {
  std::vector<std::string> words;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find(by, start)) != std::string::npos; start = end + 1)
    if (end > start) words.push_back(text.substr(start, end - start));
  if (start < text.size()) words.push_back(text.substr(start));
  return words;
}

// A help text's first sentence up to a semicolon or a parenthesis: short enough beside a name.
std::string shortHelp(const std::string& text) {
  // A mark that is not found gives npos, the largest value, so min passes over it and the earliest
  // mark present wins.
  std::size_t end = text.size();
  for (const char* stop : {". ", "; ", " ("}) end = std::min(end, text.find(stop));
  // A text without any mark is taken whole but for a closing full stop: "Print it." becomes "Print
  // it".
  return text.substr(0, end == text.size() && text.ends_with('.') ? end - 1 : end);
}

// In single quotes for either shell.
std::string quoted(const std::string& text) {
  // A single quote cannot stand within single quotes, so each one closes the string, adds an
  // escaped quote and opens the string again: it's becomes 'it'\''s'.
  std::string out = "'";
  for (char ch : text) out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return out + "'";
}

// An empty list gives an empty text, which the callers place between parentheses as an empty shell
// array.
std::string quotedWords(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + quoted(w);
  return out;
}

// The global options (a short name as an entry of its own), then the commands' own, each once.
std::vector<CompletedOption> completedOptions() {
  std::vector<CompletedOption> all;
  for (const GlobalOption& o : globalOptions()) {
    // For a Word option the value text is also its list of choices: "a|b" offers a and b. For the
    // other kinds it lists no choices, so words stays empty.
    const std::vector<std::string> words =
        o.kind == ValueKind::Word ? splitWords(o.value, '|') : std::vector<std::string>();
    all.push_back({o.name, o.kind, words});
    if (o.shortName) all.push_back({o.shortName, o.kind, words});
  }
  // The generated _quelmix_value knows an option by its name alone, not by its command. When a
  // name comes up again, the entry already in the list keeps its kind and words for every command,
  // and a global option comes before any command's own.
  for (const CliCommand& c : commands())
    for (const CliOption& o : c.options)
      if (std::none_of(all.begin(), all.end(), [&o](const CompletedOption& a) { return a.name == o.name; }))
        all.push_back({o.name, o.value, o.words});
  return all;
}

// The arguments a command takes, from its synopsis: DIR is a folder, any other word a file;
// options and what stands in brackets are not arguments.
std::vector<ValueKind> commandArguments(const CliCommand& c) {
  // For "diagnose [--data-lines] [--sim-fault FAULT]" this gives no kinds, since everything after
  // the name stands in brackets.
  std::vector<ValueKind> kinds;
  // Brackets may span several words: "[--sim-fault" raises the depth to 1, so FAULT is still taken
  // as optional, and its "]" brings the depth back to 0.
  int depth = 0;
  // The synopsis has to begin with the command's name, because that many characters are cut off;
  // substr throws when the synopsis is shorter than the name.
  for (const std::string& word : splitWords(c.synopsis.substr(c.name.size()), ' ')) {
    const bool optional = depth > 0 || word[0] == '[';
    depth += int(std::count(word.begin(), word.end(), '[')) - int(std::count(word.begin(), word.end(), ']'));
    if (!optional && word[0] != '-') kinds.push_back(word == "DIR" ? ValueKind::Dir : ValueKind::File);
  }
  return kinds;
}

// The first words of the commands, in the table's order, each with the commands it starts.
std::vector<std::pair<std::string, std::vector<const CliCommand*>>> firstWords() {
  // A vector searched from the start, not a map, because a map would sort the words and lose the
  // table's order.
  std::vector<std::pair<std::string, std::vector<const CliCommand*>>> firsts;
  for (const CliCommand& c : commands()) {
    // A name of one word has no space; find then gives npos and substr takes the whole name.
    const std::string first = c.name.substr(0, c.name.find(' '));
    auto at = std::find_if(firsts.begin(), firsts.end(), [&first](const auto& f) { return f.first == first; });
    if (at == firsts.end()) at = firsts.insert(firsts.end(), {first, {}});
    at->second.push_back(&c);
  }
  return firsts;
}

// "--port|--trace|...": the options that take a value, as a case pattern.
std::string valuedPattern(const std::vector<CompletedOption>& options) {
  // The names go into the pattern unquoted, because a quoted | would no longer separate the
  // alternatives. An option name must therefore hold no character that is special in a shell
  // pattern.
  std::string pattern;
  for (const CompletedOption& o : options)
    if (o.kind != ValueKind::None) pattern += (pattern.empty() ? "" : "|") + o.name;
  return pattern;
}

// Each search starts again at the beginning, so a value must not contain its own key or the loop
// would not end. Values put in earlier are also searched for the keys that follow.
std::string filled(std::string text, const std::vector<std::pair<std::string, std::string>>& values) {
  for (const auto& [key, value] : values)
    for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
  return text;
}

// The case statement of _quelmix_value: each option that takes a value, with what adds its values.
std::string valueCases(const std::vector<CompletedOption>& options, std::string (*values)(const CompletedOption&)) {
  // The caller's function supplies one shell command for each option. The closing branch returns
  // 1, which is how the script learns that an option is unknown or takes no value.
  std::string s = "  case $1 in\n";
  for (const CompletedOption& o : options)
    if (o.kind != ValueKind::None) s += "    " + o.name + ") " + values(o) + " ;;\n";
  return s + "    *) return 1 ;;\n  esac\n";
}

// The case statement of _quelmix_command: each command's own options and its arguments' kinds,
// written as file and folder.
std::string commandCases(const std::string& file, const std::string& folder) {
  // The generated function assigns own and args without declaring them. Both shells have dynamic
  // scope, so the assignment reaches the local arrays of the calling _quelmix.
  std::string s = "  case $1 in\n";
  for (const CliCommand& c : commands()) {
    std::vector<std::string> own, args;
    for (const CliOption& o : c.options) own.push_back(o.name);
    for (ValueKind kind : commandArguments(c)) args.push_back(kind == ValueKind::Dir ? folder : file);
    // The whole name is one quoted pattern, so a command of two words matches only when the script
    // passes both joined by a space. For diagnose the line reads: 'diagnose') own=('--data-lines'
    // '--sim-fault'); args=() ;;
    s += "    " + quoted(c.name) + ") own=(" + quotedWords(own) + "); args=(" + quotedWords(args) + ") ;;\n";
  }
  return s + "    *) return 1 ;;\n  esac\n";
}

// The @...@ marks are filled in by bashScript. For "--port=sim" bash passes --port, = and sim: the
// loop steps over the = and, as the next word is the one being completed, offers the values of
// --port. Two given words are tried as a command before one, so a longer name wins, and n is the
// number of words it took. What is left of given then tells which entry of args the cursor is at.
// After "--" nothing counts as an option.
const char* const kBashMain = R"(# Adds the words to COMPREPLY that begin with the word being completed.
_quelmix_words() {
  local -a found
  mapfile -t found < <(compgen -W "$*" -- "$cur")
  COMPREPLY+=("${found[@]}")
}

# Adds files (-f) or folders (-d) to COMPREPLY; the word may hold quotes and backslashes.
_quelmix_files() {
  local word=${cur#[\"\']} plain=
  while [[ $word == *\\* ]]; do
    plain+=${word%%\\*}
    word=${word#*\\}
    plain+=${word:0:1}
    word=${word:1}
  done
  plain+=$word
  local -a found
  mapfile -t found < <(compgen "$1" -- "$plain")
  ((${#found[@]})) && compopt -o filenames 2>/dev/null
  COMPREPLY+=("${found[@]}")
}

_quelmix() {
  local cur=${COMP_WORDS[COMP_CWORD]} word i n=0 ended=
  local -a given=() own=() args=()
  COMPREPLY=()
  [[ $cur == = ]] && cur=
  # The words before the cursor but options and their values: the command and its arguments.
  # bash splits "--port=sim" into three words.
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if [[ -n $ended ]]; then
      given+=("$word")
      continue
    fi
    case $word in
      --) ended=1 ;;
      @VALUED@)
        [[ ${COMP_WORDS[i + 1]} == = ]] && ((i + 1 < COMP_CWORD)) && ((i++))
        if ((i + 1 == COMP_CWORD)); then
          _quelmix_value "$word"
          return
        fi
        ((i++)) ;;
      =) ((i++)) ;;
      -*) ;;
      *) given+=("$word") ;;
    esac
  done
  if ((${#given[@]} >= 2)) && _quelmix_command "${given[0]} ${given[1]}"; then
    n=2
  elif ((${#given[@]} >= 1)) && _quelmix_command "${given[0]}"; then
    n=1
  fi
  if [[ -z $ended && $cur == -* ]]; then
    _quelmix_words @GLOBALS@ "${own[@]}"
    return
  fi
  if ((n == 0)); then
    # No command yet: a command, or ROM files the window opens.
    if ((${#given[@]} == 0)); then
      _quelmix_words @FIRSTS@
    elif ((${#given[@]} == 1)) && _quelmix_second "${given[0]}"; then
      return
    fi
    _quelmix_files -f
    return
  fi
  local at=$((${#given[@]} - n))
  if ((at < ${#args[@]})); then
    _quelmix_files "${args[at]}"
  fi
}
complete -F _quelmix quelmix
)";

// Each result is a command that adds to COMPREPLY; the helpers in kBashMain do the matching
// against the word being completed.
std::string bashValues(const CompletedOption& o) {
  switch (o.kind) {
    case ValueKind::File:
      return "_quelmix_files -f";
    case ValueKind::Dir:
      return "_quelmix_files -d";
    case ValueKind::Port:
      // The substitution stays outside the quotes so that each device becomes a word of its own,
      // and it vanishes when no device matches.
      return "_quelmix_words " + quotedWords({std::begin(kPortWords), std::end(kPortWords)}) + " $(compgen -G " +
             quoted(kPortDevices) + ")";
    // With no words listed the call is still valid and simply offers nothing.
    case ValueKind::Number:
    case ValueKind::Word:
      return "_quelmix_words " + quotedWords(o.words);
    // valueCases leaves out options of kind None, so this is reached only if a caller passes one;
    // the result is then a command that reports failure.
    case ValueKind::None:
      break;
  }
  return "return 1";
}

std::string bashScript() {
  const std::vector<CompletedOption> options = completedOptions();
  std::string s = "# bash completion for quelmix, written by quelmix --completion bash from its option tables.\n\n";
  s += "# Adds the values of option $1; false when it takes none.\n_quelmix_value() {\n" +
       valueCases(options, bashValues) + "}\n\n";
  s += "# Sets own (the options) and args (-f a file, -d a folder) of command $1; false when there is none.\n"
       "_quelmix_command() {\n" +
       commandCases("-f", "-d") + "}\n\n";
  s += "# Adds the second words of the commands that begin with $1; false when none do.\n"
       "_quelmix_second() {\n  case $1 in\n";
  std::vector<std::string> firsts;
  for (const auto& [first, started] : firstWords()) {
    firsts.push_back(first);
    // A one-word command is complete, so no second words are written for it. If longer commands
    // share its first word, it has to stand before them in the table: otherwise the substr below
    // would start past the end of its name and throw.
    if (started.front()->name == first) continue;
    std::vector<std::string> seconds;
    for (const CliCommand* c : started) seconds.push_back(c->name.substr(first.size() + 1));
    s += "    " + quoted(first) + ") _quelmix_words " + quotedWords(seconds) + " ;;\n";
  }
  s += "    *) return 1 ;;\n  esac\n}\n\n";
  std::vector<std::string> globals;
  // Gathered from the global table and not from options, which also holds the commands' own
  // options; those are offered only once their command has been typed.
  for (const GlobalOption& o : globalOptions()) {
    globals.push_back(o.name);
    if (o.shortName) globals.push_back(o.shortName);
  }
  return s + filled(kBashMain, {{"@VALUED@", valuedPattern(options)},
                                {"@GLOBALS@", quotedWords(globals)},
                                {"@FIRSTS@", quotedWords(firsts)}});
}

// Differs from the bash script where the shell does. zsh counts words from 1, so the loop starts
// at 2, after the program's name, and the index into args has 1 added. It keeps "--port=sim" as
// one word, so that form is handled after the loop: compset removes the part up to the = and the
// rest is completed as the value. The last line calls the function because zsh loads the file as
// the function's body on first use.
const char* const kZshMain = R"(_quelmix() {
  local -a given own args globals firsts
  local word i n=0 ended=
  globals=(@GLOBALS@)
  firsts=(@FIRSTS@)
  # The words before the cursor but options and their values: the command and its arguments.
  for ((i = 2; i < CURRENT; i++)); do
    word=$words[i]
    if [[ -n $ended ]]; then
      given+=("$word")
      continue
    fi
    case $word in
      --) ended=1 ;;
      @VALUED@)
        if ((i + 1 == CURRENT)); then
          _quelmix_value $word
          return
        fi
        ((i++)) ;;
      -*) ;;
      *) given+=("$word") ;;
    esac
  done
  if [[ -z $ended && $PREFIX == --*=* ]]; then
    word=${PREFIX%%=*}
    compset -P '*='
    _quelmix_value $word
    return
  fi
  if ((${#given} >= 2)) && _quelmix_command "$given[1] $given[2]"; then
    n=2
  elif ((${#given} >= 1)) && _quelmix_command "$given[1]"; then
    n=1
  fi
  if [[ -z $ended && $PREFIX == -* ]]; then
    _describe -t options 'option' globals -- own
    return
  fi
  if ((n == 0)); then
    # No command yet: a command, or ROM files the window opens.
    if ((${#given} == 0)); then
      _describe -t commands 'command' firsts
    elif ((${#given} == 1)) && _quelmix_second $given[1]; then
      return
    fi
    _files
    return
  fi
  i=$((${#given} - n + 1))
  case $args[i] in
    file) _files ;;
    dir) _files -/ ;;
  esac
}

_quelmix "$@"
)";

// No prefix is passed on, unlike in bash: compadd and _files match against the current word
// themselves.
std::string zshValues(const CompletedOption& o) {
  switch (o.kind) {
    case ValueKind::File:
      return "_files";
    case ValueKind::Dir:
      return "_files -/";
    case ValueKind::Port:
      // The glob stands unquoted so that zsh expands it; (N) makes a glob without matches vanish
      // instead of being an error.
      return "compadd -- " + quotedWords({std::begin(kPortWords), std::end(kPortWords)}) + " " + kPortDevices + "(N)";
    case ValueKind::Number:
    case ValueKind::Word:
      return "compadd -- " + quotedWords(o.words);
    case ValueKind::None:
      break;
  }
  return "return 1";
}

std::string zshScript() {
  const std::vector<CompletedOption> options = completedOptions();
  // The #compdef tag has to be the very first line, as compinit reads only that line to learn
  // which command the file completes.
  std::string s =
      "#compdef quelmix\n# zsh completion for quelmix, written by quelmix --completion zsh from its option "
      "tables.\n\n";
  // compadd and _files fail when nothing matches. The closing return 0 keeps that apart from the
  // return 1 of an option that takes no value.
  s += "# The values of option $1; false when it takes none.\n_quelmix_value() {\n" + valueCases(options, zshValues) +
       "  return 0\n}\n\n";
  s += "# Sets own (the options) and args (file or dir) of command $1; false when there is none.\n"
       "_quelmix_command() {\n" +
       commandCases("file", "dir") + "}\n\n";
  s += "# The second words of the commands that begin with $1; false when none do.\n"
       "_quelmix_second() {\n  local -a seconds\n  case $1 in\n";
  std::vector<std::string> firsts;
  for (const auto& [first, started] : firstWords()) {
    if (started.front()->name == first) {
      // _describe splits each entry at its first colon into the word and its description.
      firsts.push_back(first + ":" + shortHelp(started.front()->help));
      continue;
    }
    std::vector<std::string> seconds;
    std::string names;
    for (const CliCommand* c : started) {
      seconds.push_back(c->name.substr(first.size() + 1) + ":" + shortHelp(c->help));
      names += (names.empty() ? "" : ", ") + c->name;
    }
    // A first word that is no command by itself has no help text, so the full names of the
    // commands it starts serve as its description.
    firsts.push_back(first + ":" + names);
    s += "    " + quoted(first) + ") seconds=(" + quotedWords(seconds) + ") ;;\n";
  }
  // Returning 0 even without a match makes _quelmix stop there; on failure it would go on to offer
  // files.
  s += "    *) return 1 ;;\n  esac\n  _describe -t commands 'command' seconds\n  return 0\n}\n\n";
  std::vector<std::string> globals;
  for (const GlobalOption& o : globalOptions()) {
    globals.push_back(std::string(o.name) + ":" + shortHelp(o.help));
    if (o.shortName) globals.push_back(std::string(o.shortName) + ":" + shortHelp(o.help));
  }
  return s + filled(kZshMain, {{"@VALUED@", valuedPattern(options)},
                               {"@GLOBALS@", quotedWords(globals)},
                               {"@FIRSTS@", quotedWords(firsts)}});
}

}  // namespace

// The name must match exactly, in lower case. An empty result means that the shell is not known,
// and it is left to the caller to say so.
std::string completionScript(const std::string& shell) {
  if (shell == "bash") return bashScript();
  if (shell == "zsh") return zshScript();
  return {};
}

}  // namespace quelmix::cli
