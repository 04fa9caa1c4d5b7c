// Shared state and helpers of the IDF writer (module tav_idf): the kept
// parameters, the state of one board or panel file pair, the section frame,
// names and loops. Private to tav_idf*.cpp; the export is in tav_idf.h.
#pragma once
#include <cstdio>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

#include "dml/dml.h"
#include "dml/dml_eda.h"
#include "dml/dml_feat.h"
#include "gen/gen.h"
#include "tav_out.h"

namespace idf {

enum {
  IDF_ERR_INTERNAL = 646001,   // failed internal check, a panel that contains itself
  IDF_ERR_GROW = 646002,       // the layer table cannot be enlarged
  IDF_ERR_GEOM = 646003,       // a contour edge that is neither straight nor an arc
  IDF_ERR_STOP = 646004        // the user stopped the output
};

// Units systems (`idf_units_system`).
enum { IDF_UNITS_MM = 0, IDF_UNITS_TNM = 1, IDF_UNITS_THOU = 2 };

// Keyword codes (`idf_keywords`).
enum {
  IDF_KW_MCAD = 0, IDF_KW_ECAD = 1, IDF_KW_UNOWNED = 2, IDF_KW_FIXED = 3, IDF_KW_UNPLACED = 4,
  IDF_KW_PLACED = 5, IDF_KW_BOARD = 6, IDF_KW_LIBRARY = 7, IDF_KW_PANEL = 8
};
constexpr int IDF_NO_OWNER = -1;

// Parameters kept from one call to the next (units_system) or copied from
// the record at every entry.
struct params_state_struc {
  std::string version = "2.0";
  int units_system = IDF_UNITS_THOU;
  unsigned char comp_mode = 0;
  int comp_origin_mode = 0;
};
extern params_state_struc params_state;
// For tests only: units_system back to its value at load (THOU).
void idf_reset_kept_params_for_tests();

// What the writer takes of a package once, for all its components.
struct idf_pkg_struc {
  dml_eda_pkg_struc *pkg = nullptr;   // null until first met
  const char *name = "";              // as the design system wrote it
  const char *table_name = "";        // in the EDA name table (library keys)
  mat_point_struc centroid{};         // (0, 0) unless comp_origin_mode
  std::string quoted[2];              // the name as written, plain and mirrored
};

// Appended to the package name of a mirrored component, so that a mirrored
// use of a package has its own library record.
inline constexpr const char *idf_mirror_suffix = "_*M";

// What the placement and the library records take of one component slot,
// found once: the placed component (null: none), its package, mirror, part
// number and class.
struct idf_comp_struc {
  bool known = false;
  dml_eda_comp_struc *comp = nullptr;
  const idf_pkg_struc *pkg = nullptr;
  bool mirrored = false;
  int mechanical = 0;
  std::string part;
  const char *suffix() const { return mirrored ? idf_mirror_suffix : ""; }
  const std::string &quoted_pkg() const { return pkg->quoted[mirrored ? 1 : 0]; }
};

struct idf_lyr_struc {
  int lyrid;
  lst_elem data;
};

// State of one board or panel file and its library file; cleared for every step.
struct state_struc {
  FILE *fp = nullptr;
  std::string out;                  // lines formatted for fp, CR LF ended
  tav_out_params_struc rec{};       // the writer's copy of the record
  int jobid = 0, stpid = 0;
  int edaid = -1;
  dml_eda_struc *eda = nullptr;
  std::vector<step_sr_row> sr;      // the step's step-and-repeat table
  char job_name[DML_NAME_LEN + 1] = "";
  char step_name[DML_NAME_LEN + 1] = "";
  const char *units_keyword = "THOU";
  double scale = 10160;
  idf_lyr_struc *lyrs = nullptr;
  int num_lyrs = 0, cap_lyrs = 0;
  gen_tree_struc *components = nullptr;   // keys of the library records written
  std::deque<idf_pkg_struc> pkgs;         // by package number (growing keeps their places)
  std::vector<idf_comp_struc> comps[2];   // by side and component index
  int island_outlines = 0, island_loops = 0;
  std::string section;                    // keyword of the open section
};
extern state_struc state;

// ---- output ----------------------------------------------------------------------
// Formats into state.out: the conversions %s, %d and %g with the flag '-',
// a width and a precision, as printf gives them ("\n" becomes CR LF); any
// other conversion goes through vsnprintf. The buffer reaches the stream
// when it is large and at idf_flush.
void idf_put(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// The records that come by the ten thousand: fields joined by blanks, each
// padded to its width as "%*s" pads it (a width below 0: "%-*s"), and CR LF.
// The fields hold no line ends (names go through idf_quote_name).
struct idf_field {
  const char *text;
  int width;
};
void idf_put_fields(const idf_field *begin, const idf_field *end);
inline void idf_put_fields(std::initializer_list<idf_field> fields) { idf_put_fields(fields.begin(), fields.end()); }
// "%.*g" of a number, in the next of eight rotating buffers.
const char *idf_g(double value, int digits);
int idf_flush();

// ---- helpers -------------------------------------------------------------------
const char *idf_keyword(int code);
bool idf_version_at_least(const char *text);
int idf_units(int units);
// A name as written: with a suffix (also ""), text and suffix joined, every
// character that is not a letter, digit or '-' made '_', in double quotes
// when the text holds a blank; without one (null), quoted by
// gen__str_add_quotes. Whole, whatever its length.
std::string idf_quote_name(const char *text, const char *suffix);
int idf_section_frame(const char *keyword, int owner);   // keyword null: close
// The length of database units in the file's units.
inline double idf_len(double db) { return db / state.scale; }
// Inches of a single-precision attribute value as database units.
int idf_inch_to_db(float inches);

// ---- geometry ---------------------------------------------------------------------
void idf_write_loop_point(int label, double x, double y, double angle);
int idf_write_loop(const mat_cont_struc *poly, int label);
int idf_write_contour(const mat_cont_struc *cont, bool first_only);

// ---- layer attributes -----------------------------------------------------------------
// A feature attribute by name: index -1 when the feature does not carry it.
struct idf_fattr_struc {
  int index = -1;
  dml_fatr_struc value{};
};
int idf_feature_attr(int lyr, int f, const char *name, idf_fattr_struc *attr);
// atr_type 0: assembly side, 1: etch layers.
int idf_drc_layers_keyword(int lyr, int f, int atr_type, const char **keyword);
int idf_drc_etch_bits(const char *text, const char **keyword);

// ---- sections of the EDA data (tav_idf_eda.cpp) -----------------------------------
int idf_write_drilled_holes(int file_type);
int idf_write_placement(int file_type);
int idf_write_components(const char *keyword);
int idf_get_part_number(int side, int index, const dml_eda_comp_struc *comp, std::string &part);
int idf_side_keyword(int side, const char **keyword);

} // namespace idf
