// Exported entries of the automatic import: registration of the host's callbacks,
// format detection and a whole run. The importer classes that do the work are in
// tav_auto_importer.cpp.
#include <cstdint>

#include "gen/gen.h"
#include "input/tav_auto_importer.h"

extern "C" {

// Copies the host's callbacks into the shared autoimport_host_cbs table, asks the single
// ImporterFactory for a path's format, and drives one AutoImporter per import. Registration has to
// come first, since the table's slots stay null until then. Both int entries reject a null result
// pointer before they do any work.
void tav__autoimport_set_eda_format_check_cbs(
    tav_autoimport_check_cb odbg, tav_autoimport_check_cb korvel, tav_autoimport_check_cb quib,
    tav_autoimport_check_cb cadence, tav_autoimport_check_cb cadif, tav_autoimport_check_cb pws,
    tav_autoimport_check_cb bd, tav_autoimport_check_cb pcad, tav_autoimport_check_cb protel,
    tav_autoimport_check_cb orcad, tav_autoimport_check_cb gencad, tav_autoimport_check_cb zomt,
    tav_autoimport_check_cb idf, tav_autoimport_check_cb pdif,
    tav_autoimport_dialog_cb design_dialog, tav_autoimport_dialog_cb assembly_dialog) {
  const tav_autoimport_check_cb checks[14] = {odbg,  korvel, quib,   cadence, cadif,
                                              pws,   bd,     pcad,   protel,  orcad,
                                              gencad, zomt,  idf,    pdif};
  // Slots follow the parameter order, not the format ids: Quib is slot 2 although its id is 6.
  for (int i = 0; i < 14; i++) autoimport_host_cbs.check[i] = checks[i];
  autoimport_host_cbs.design_dialog = design_dialog;
  autoimport_host_cbs.assembly_dialog = assembly_dialog;
}

int tav__autoimport_get_format(const char *path, int *format) try {
  GEN_CHECK(((uintptr_t)(format) > 1000), TAV_AUTOIMPORT_ERR_INTERNAL);
  int detected = TAV_AUTOIMPORT_UNKNOWN;
  // Detection fills a local, so a failing status returns before *format is written.
  GEN_TRY(ImporterFactory::instance().detect_format(path, &detected));
  *format = detected;
  return 0;
} GEN_CATCH(TAV_AUTOIMPORT_ERR_INTERNAL, TAV_AUTOIMPORT_ERR_INTERNAL)

int tav__autoimport_run(const char *path, const char *db, int format, unsigned char *not_recognised) try {
  GEN_CHECK(((uintptr_t)(not_recognised) > 1000), TAV_AUTOIMPORT_ERR_INTERNAL);
  *not_recognised = 0;
  AutoImporter *run = new AutoImporter;
  int status = run->run(path, db, format);
  delete run;
  // A missing importer is an answer, not an error: the caller gets 0 and must read the flag to
  // notice it.
  if (status == TAV_AUTOIMPORT_ERR_NO_IMPORTER) {
    *not_recognised = 1;
    return 0;
  }
  if (status) return gen__log_status_check(status, __FILE__, __LINE__);
  return 0;
} GEN_CATCH(TAV_AUTOIMPORT_ERR_INTERNAL, TAV_AUTOIMPORT_ERR_INTERNAL)

} // extern "C"
