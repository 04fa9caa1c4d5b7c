// Display names of the format ids, indexed by tav_format. Data only: both the
// platform layer and the translation library read it.
#include "tav_formats.h"

// Maps a format id to its display text purely by position, so the order here must follow the
// enum's values: with four names to a full row, "Orbotech Trion" opens the fourteenth row and gets
// index 13 * 4 = 52, its enum value. A missing name would still compile, shifting later names and
// leaving a null pointer at the end, while one too many is rejected. Valid indexes are 0 to 61, so
// the -1 that ends a format table must not be looked up.
extern "C" const char *const tav_format_names[TAV_NUM_FORMATS] = {
    "Gerber",        "Pentax",          "Gerber274x",     "AutoPlot",
    "Dai-Nippon",    "Wheel",           "Korvel",         "QUIB",
    "MUTOH",         "SM (experim.)",   "Image",          "DPF",
    "EXCIMG",        "OPF",             "HPGL1",          "HPGL2",
    "DXF",           "PostScript",      "RPD",            "ETEC",
    "Excellon1",     "Excellon2",       "PDA",            "SM1000",
    "SM3000",        "Hitachi",         "ATI",            "Wessel",
    "Posalux",       "TruDrill",        "IPC356",         "IPC356A",
    "NTD",           "NTD/IPCD356",     "TTI",            "ATF",
    "EPC",           "TIF",             "Lloyd Doyle",    "PROBOT",
    "BSL",           "IntegriTest",     "HP3070",         "Marconi",
    "GenCAD",        "ZOMT",            "IDF",            "FTIP",
    "MYDATA",        "Lumonics",        "Vi-Technology",  "Agilent 5DX",
    "Orbotech Trion", "PhotonDynamics CXF", "Omron VT-WIN", "Tamix ICT",
    "MPM",           "ODB++ Version 6", "ODB++ Version 7", "ODB++ Version 8",
    "CCE",           "IPC2581"};
