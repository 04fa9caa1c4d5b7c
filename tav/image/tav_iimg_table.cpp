// Translators of the objects of an Image tree (pcbs, panels, wheels,
// symbols, apertures), indexed by iimg_obj_kind. This file holds only that
// table; the translators are in tav_iimg_pcb.cpp and tav_iimg_sym.cpp.
#include "image/tav_iimg_trans.h"

const iimg_obj_translator iimg_translators[5] = {
    iimg_translate_pcb,        // IIMG_PCB
    iimg_translate_panel,      // IIMG_PANEL
    iimg_translate_wheel,      // IIMG_WHEEL
    iimg_translate_symbol,     // IIMG_SYMBOL
    iimg_translate_aperture,   // IIMG_APERTURE
};
