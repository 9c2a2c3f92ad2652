/*
 * Keeps one table of commands for the whole program: the first commands() call runs the register
 * functions, which append through registerCommand, and later calls return that table.
 */
#include "core/cli/CliRegistry.h"

#include "core/common/LocalFiles.h"

namespace quelmix::cli {

namespace {
std::vector<CliCommand>& table() {
  static std::vector<CliCommand> table;
  return table;
}
}  // namespace

QString pathArgument(const std::string& word) {
  return decodeLocalName(QByteArrayView(word.data(), qsizetype(word.size())));
}

void registerCommand(CliCommand command) { table().push_back(std::move(command)); }

const std::vector<CliCommand>& commands() {
  // A static's initializer runs only once, so repeated calls add no command twice.
  static const bool filled = [] {
    registerCartCommands();
    registerScanCommand();
    registerBuildCommand();
    registerDiagnoseCommand();
    registerVerifyCommand();
    return true;
  }();
  (void)filled;
  return table();
}

}  // namespace quelmix::cli
