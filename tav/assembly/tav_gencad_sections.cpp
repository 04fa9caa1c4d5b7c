// GenCAD writer, sections: the layer names and $LAYERS, the always-empty
// $ARTWORKS and $POWERPINS, and the frames of the sections whose records are
// written by their own files as they come (pads, padstacks, shapes, devices,
// components, signals, tracks, routes, board, mechanicals, test pins, boards).
#include <cstring>

#include "assembly/tav_gencad_int.h"

namespace gencad {

// ---- layers ---------------------------------------------------------------------------------
int gencad_write_layers(int names_only) {
  // With names_only set, the loop just fills state.lyrs[i].name and the file is left untouched.
  // gencad_side_layer hands those names out, so a pass in either mode has to come before any
  // lookup that relies on them.
  if (!names_only) GEN_TRY(gencad_section_frame("LAYERS"));
  // Numbers the inner copper layers in list order from 1, whatever their index, so layers of other
  // types in between leave no gaps.
  int inner = 0;
  const char *half = nullptr;
  for (int i = 0; i < state.num_lyrs; i++) {
    gencad_lyr_struc &l = state.lyrs[i];
    // Layers that are not copper take their side from the midpoint between the outer copper
    // layers. With top_lyr 2 and bot_lyr 7 the midpoint is 9 / 2 = 4, so indexes 0 to 3 count as
    // TOP and 4 onwards as BOTTOM.
    half = i < (state.top_lyr + state.bot_lyr) / 2 ? "TOP" : "BOTTOM";
    bool define = true;
    switch (l.data.u.lyr.type) {
    case DML_LYR_SIGNAL:
    case DML_LYR_POWER_GROUND:
    case DML_LYR_MIXED:
      // BOTTOM is tested first, so on a board with a single copper layer, where both indexes are
      // equal, that layer is named BOTTOM.
      if (i == state.bot_lyr) std::strcpy(l.name, "BOTTOM");
      else if (i == state.top_lyr) std::strcpy(l.name, "TOP");
      else std::snprintf(l.name, sizeof l.name, "INNER%d", ++inner);
      break;
    case DML_LYR_SOLDER_MASK: std::snprintf(l.name, sizeof l.name, "SOLDERMASK_%s", half); break;
    case DML_LYR_SILK_SCREEN: std::snprintf(l.name, sizeof l.name, "SILKSCREEN_%s", half); break;
    case DML_LYR_SOLDER_PASTE:
    case DML_LYR_CONDUCTIVE_PASTE: std::snprintf(l.name, sizeof l.name, "SOLDERPASTE_%s", half); break;
    case DML_LYR_DRILL:
    case DML_LYR_ROUT:
    case DML_LYR_DOCUMENT:
    case DML_LYR_MASK:
      // Layers of these types keep their job name and get no DEFINE line, yet the name must still
      // be set for lookups by index.
      std::snprintf(l.name, sizeof l.name, "%s", l.data.u.lyr.name);
      define = false;
      break;
    case DML_LYR_DIELECTRIC:
    case DML_LYR_COMPONENTS:
      // An empty name marks a layer that has no place in the output; it also clears whatever an
      // earlier pass left there.
      l.name[0] = '\0';
      define = false;
      break;
    default:
      return gen__log_internal("state.lyrs[lyr_num].data.type & 0", __FILE__, __LINE__, GENCAD_ERR_EDA);
    }
    // A DEFINE line pairs the GenCAD name with the job's own layer name, with a minus sign put
    // before the latter when polarity is 1.
    if (define && !names_only)
      std::fprintf(state.fp, "DEFINE %s %s%s\n", l.name, l.data.u.lyr.polarity == 1 ? "-" : "",
                   l.data.u.lyr.name);
  }
  if (names_only) return 0;
  GEN_TRY(gencad_check_count(state.num_lyrs, 0, 1000, "#DEFINE"));
  // Zero lies within the range 0 and up, so this call just logs the count and its result needs no
  // test.
  gencad_check_count(0, 0, 0, "#LAYERSET");
  return gencad_section_frame(nullptr);
}

// ---- sections complete as they are -------------------------------------------------------------
int gencad_write_artworks() {
  // A frame call with a name opens the section and one with nullptr closes it, so the two must
  // stay paired around the count.
  GEN_TRY(gencad_section_frame("ARTWORKS"));
  gencad_check_count(0, 0, 0, "#ARTWORKS");
  return gencad_section_frame(nullptr);
}

int gencad_write_powerpins() {
  GEN_TRY(gencad_section_frame("POWERPINS"));
  gencad_check_count(0, 0, 0, "#POWERPINS");
  return gencad_section_frame(nullptr);
}

int gencad_no_section() { return 0; }

// ---- frames of the sections with records of their own ------------------------------------------
static int gencad_frame_only(const char *name) {
  GEN_TRY(gencad_section_frame(name));
  return gencad_section_frame(nullptr);
}

// A negative edaid means the job has no EDA data; the sections built from it are then left out
// entirely, without even an empty frame, and still report success.
static bool gencad_has_eda() { return state.edaid >= 0; }

int gencad_write_board(const char *name) { return gencad_frame_only(name); }
int gencad_write_pads() { return gencad_has_eda() ? gencad_frame_only("PADS") : 0; }
int gencad_write_padstacks() { return gencad_has_eda() ? gencad_frame_only("PADSTACKS") : 0; }
int gencad_write_shapes() { return gencad_has_eda() ? gencad_frame_only("SHAPES") : 0; }
int gencad_write_devices() { return gencad_has_eda() ? gencad_frame_only("DEVICES") : 0; }
int gencad_write_components() { return gencad_has_eda() ? gencad_frame_only("COMPONENTS") : 0; }
int gencad_write_signals(int *num_nets) {
  *num_nets = state.eda->num_nets;
  return gencad_has_eda() ? gencad_frame_only("SIGNALS") : 0;
}
// Tracks depend on the layer list rather than on EDA data, so they have their own condition.
int gencad_write_tracks() { return state.num_lyrs > 0 ? gencad_frame_only("TRACKS") : 0; }
int gencad_write_routes() { return gencad_frame_only("ROUTES"); }
int gencad_write_mech(const char *) { return gencad_has_eda() ? gencad_frame_only("MECH") : 0; }
int gencad_write_testpins() { return gencad_has_eda() ? gencad_frame_only("TESTPINS") : 0; }
int gencad_write_boards(const dml_sr_list *) { return gencad_frame_only("BOARDS"); }

} // namespace gencad
