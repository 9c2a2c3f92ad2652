/*
 * Holds the single options object, built on the first call and handed out by reference, so a
 * change through one caller is seen by the others.
 */
#include "common/SharedOptions.h"

namespace quelmix {

SharedOptions& Options() {
  static SharedOptions options;
  return options;
}

}  // namespace quelmix
