// Version of the translation library, exported for the host program.
extern "C" const char *tav__version(void) { return "0.1.0"; }
