// Translators of the objects of an Image tree (pcbs, panels, wheels,
// symbols, apertures), indexed by iimg_obj_kind. Until the translators of
// each kind are built, every kind answers "not available in this build";
// this file holds only that table.
#include "gen/gen.h"
#include "image/tav_iimg.h"
#include "tav_formats.h"

namespace {

int not_available(int, iimg_obj_struc &obj) {
  gen__err_ext(INP_ERR_NOT_AVAILABLE, "%s objects of Image archives are not translated in this build - %s",
               obj.ent_name, obj.img_name);
  return INP_ERR_NOT_AVAILABLE;
}

} // namespace

const iimg_obj_translator iimg_translators[5] = {
    not_available,   // IIMG_PCB
    not_available,   // IIMG_PANEL
    not_available,   // IIMG_WHEEL
    not_available,   // IIMG_SYMBOL
    not_available,   // IIMG_APERTURE
};
