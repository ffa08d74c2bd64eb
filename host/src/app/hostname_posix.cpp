/*
 * Asks the system for the host name; a failure gives an empty string.
 */
#include <unistd.h>

#include <climits>
#include <string>

#include "app/commands.hpp"

namespace pellora_sync {

std::string get_hostname() {
  char name[HOST_NAME_MAX + 1] = {};
  // The last byte is withheld and stays zero, so even a cut-off name is terminated.
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace pellora_sync
