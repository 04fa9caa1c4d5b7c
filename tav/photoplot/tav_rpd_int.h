// Working parts of the RPD writer shared by tav_rpd.cpp (export, layer
// corner, translator, job file) and tav_rpd_features.cpp (tool and feature
// sections of a features file). Internal to the library and its tests.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "dml/dml_feat.h"
#include "photoplot/tav_rpd.h"

struct tav_out_params_struc;
struct tav_writer_struc;

// Module state of one export, set at its start.
struct rpd_state_struc {
  bool break_surface = true;   // "HALVERN_RPD_BREAK_SURFACE": unset or Y/y on, else off
  std::string plot_server = "/";   // "GERBER_PLOT_SERVER", "/" when unset
  tav_writer_struc *w = nullptr;   // the writer frame of the export
};
extern rpd_state_struc rpd_state;

constexpr size_t RPD_PATH_MAX = 512;          // features-file, job-file and plot-server texts
constexpr size_t RPD_IMAGE_NAME_MAX = 510;    // image name in the job file

// Reads the two environment variables into rpd_state (a plot server longer
// than RPD_PATH_MAX is refused, RPD_ERR_INTERNAL).
int rpd_read_env(void);

// "<mils>x<mils>": two decimal numbers with one separator character between
// them, in database units (each above 0 and below 0x7fffffff). *sep_at gets
// the separator's place (may be null).
int rpd_parse_film_size(const char *film_size, int *film_x, int *film_y, size_t *sep_at);

// The lower-left corner of a layer entry as the export moves it to the
// origin (symbol margin, placement, scale, compensation); an empty layer
// gives xmin MAT_LIMITS_EMPTY.
int rpd_layer_limits(int step, const tav_out_params_struc *out, int index, mat_limits_struc *box);

// Traversal parameters of the layer copy of entry lyr_num; udata is the
// callback's user data (the temporary layer's id).
int rpd_set_travel_params(const tav_out_params_struc *out, int layer, int *udata, int lyr_num,
                          dml_ftravel_struc *prm);

// Tool and feature sections of one layer entry into fp; sorted is the
// polarity-arranged layer or -1; (x_off, y_off) moves the layer's corner to
// the origin.
int rpd_write_feature_section(int layer, int sorted, const tav_out_params_struc *out, int lyr_num, FILE *fp,
                              int x_off, int y_off);
// The tool section of a layer (its library symbols, each once).
int rpd_write_tool_section(int layer, FILE *fp);
// One entry of a layer's symbol usage: (kind, symbol) pairs sorted by kind,
// then symbol, both descending, each once.
void rpd_sort_tools(std::vector<dml_fsym_hist_struc> &list);
// *ok 1 when every feature of the symbol is a positive line or pad of a
// round or square symbol, square lines horizontal or vertical.
int rpd_tool_is_simple(int symbol, int *ok);

// Runs the translator on a features file: "<epath>/rpd/rpd.exe" resolution
// features image result; the result file must begin with "OK".
int rpd_run_translator(int resolution, const std::string &fname);
// The job file <dir_path>/<job>.prm listing the images of names (features
// files; a missing one is logged and emptied).
int rpd_write_job_file(const tav_out_params_struc *out, std::vector<std::string> &names, const char *dir_path);
