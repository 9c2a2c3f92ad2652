/*
 * Gives callers one shared, mutable options object by reference.
 */
#include "core/common/SharedOptions.h"

namespace quelmix {

SharedOptions& options() {
  // Initialised once even under concurrent first calls; field access takes no lock.
  static SharedOptions options;
  return options;
}

}  // namespace quelmix
