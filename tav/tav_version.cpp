// Version of the translation library, exported for the host program. The
// text is the project version that the build passes in as TAV_VERSION.
extern "C" const char *tav__version(void) { return TAV_VERSION; }
