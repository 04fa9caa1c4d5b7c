// Client services: the identity text of this client (who runs the program).
// Nothing else lives here.
#pragma once

extern "C" {
// Identity text into text (at least 256 bytes): the setting "my_id", else
// the login name, else "tav".
int csl__com_get_my_id(char *text);
}
