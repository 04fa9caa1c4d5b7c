// Client services: who runs the program, as one identity text.
#include "csl/csl.h"

#include <pwd.h>
#include <unistd.h>

#include "gen/gen.h"

extern "C" int csl__com_get_my_id(char *text) {
  if (!text) return GEN_ERR_INTERNAL;
  int found = 0;
  gen__cfg_get("my_id", text, 256, &found);
  if (found) return 0;
  struct passwd *pw = getpwuid(getuid());
  gen__str_ncpy(text, pw && pw->pw_name && *pw->pw_name ? pw->pw_name : "tav", 255);
  return 0;
}
