#pragma once
#include <span>

#include "core/cli/CliRegistry.h"

namespace quelmix::cli {

// An option of the whole command line, taken anywhere on it: the help, the manual page and the
// shell completions are all written from this one table.
struct GlobalOption {
  const char* name;
  const char* shortName;  // nullptr: none
  const char* value;      // nullptr: a flag
  const char* help;
  ValueKind kind = ValueKind::None;  // Word: the words of value, between the bars
};

std::span<const GlobalOption> globalOptions();

}  // namespace quelmix::cli
