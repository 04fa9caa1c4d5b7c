// Zomt writer, driver: the export, units to accuracy, the layer table and the
// padstacks, the header, the section frame, number helpers, quoting, count
// checks and the clean-up. The sections are in tav_zomt_board.cpp, geometry
// in tav_zomt_geom.cpp.
#include "assembly/tav_zomt.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "assembly/tav_zomt_int.h"
#include "csl/csl.h"
#include "dml/dml_padstack.h"
#include "tav_out.h"
#include "tav_units.h"
#include "tav_writer.h"
#include "vek/vek.h"

namespace zomt {

// Outlives a run: zomt_cleanup resets only state. The accuracy of the last export is therefore
// still here when the next one has units choice 0 and a configured word that is not in the table.
params_state_struc params_state;
state_struc state;

void zomt_reset_kept_params_for_tests() { params_state = params_state_struc{}; }

// Overwrites the state without closing the file or freeing packages, components and padstacks;
// zomt_cleanup makes those calls before it does the same reset.
static void zomt_reset() { state = state_struc{}; }

static tav_writer_struc zomt_frame = {"tav_zomt", ZOMT_ERR_INTERNAL, ZOMT_ERR_STOP, zomt_reset, 0, 0, {}};

// Repeated warnings of one run (a count out of range on every net) are
// counted in the "messages" tree: each format is written at most 100 times.
static gen_tree_struc *zomt_messages = nullptr;
// The tree stays null outside a run. zomt_run puts the "messages" tree in, zomt_cleanup takes it
// out, and zomt_check_count picks its way of logging by that pointer.
static gen_log_ctx_struc zomt_log_ctx = {4, 100, nullptr, 0};
gen_log_ctx_struc *zomt_log_context() { return &zomt_log_ctx; }

// ---- small helpers -------------------------------------------------------------------------------
int zomt_ipow(int base, int exponent) {
  // An exponent of 0 or less gives 1. Base 10 fits an int up to exponent 9.
  int r = 1;
  for (int i = 0; i < exponent; i++) r *= base;
  return r;
}

// Quoted texts live in five buffers used in turn; a text of any length fits.
const char *zomt_quote(const char *text) {
  // A returned pointer holds until the fifth further call that quotes something: the text of call
  // 1 is overwritten by call 6. The buffers are shared by all callers, so one printf can take at
  // most five quoted texts.
  static std::string buffers[5];
  static int next = 0;
  // Null and empty texts come back as they are, without quotes and without using up a buffer.
  if (!text || !*text) return text;
  std::string &b = buffers[next];
  next = (next + 1) % 5;
  b.assign(1, '"');
  b += text;
  b += '"';
  return b.c_str();
}

// Works in two ways. With n >= 1 it gives what follows item i of n, and last after the final one.
// With n < 1 the total is not known, and it gives what goes before item i.
const char *zomt_list_separator(int i, int n, int per_line, const char *line, const char *last) {
  if (!line) line = ",\n    ";
  if (!last) last = ");\n";
  if (per_line < 1) per_line = 1;
  if (n >= 1) {
    // Tested before the line break, so a list that exactly fills its line ends with last alone.
    // With n = 8 and per_line = 4, item 3 gets line and item 7 gets last.
    if (i + 1 == n) return last;
    return (i + 1) % per_line == 0 ? line : ",";
  }
  // Nothing precedes the first item. With per_line = 4, items 1 to 3 get a comma and item 4 gets
  // line.
  if (i <= 0) return "";
  return i % per_line == 0 ? line : ",";
}

// Points (x - x0, y - y0), scaled: callers pass the origin shift for board
// coordinates and 0 for package coordinates.
void zomt_append_points(zomt_text &out, const std::vector<zomt_point_struc> &pts, int x0, int y0, const char *prefix,
                        const char *last) {
  // An empty list writes neither prefix nor last, so no half statement is left in the output.
  if (pts.empty()) return;
  out.str(prefix);
  const int n = (int)pts.size();
  // The shift is subtracted in database units, before zomt_len converts. Ten points break the line
  // after the fourth and the eighth, and last follows the tenth.
  for (int i = 0; i < n; i++)
    out.point(zomt_len(pts[i].x - x0), zomt_len(pts[i].y - y0)).str(zomt_list_separator(i, n, 4, nullptr, last));
}

void zomt_print_point(const std::vector<zomt_point_struc> &pts, int x0, int y0, const char *prefix, const char *last) {
  zomt_text out;
  zomt_append_points(out, pts, x0, y0, prefix, last);
  out.write();
}

int zomt_find_layer(int lyrid, int *index) {
  for (size_t i = 0; i < state.lyrs.size(); i++)
    if (state.lyrs[i].lyrid == lyrid) {
      *index = (int)i;
      return 0;
    }
  *index = -1;
  // A miss is returned without a log entry and with *index at -1. zomt_index_eda_layers ignores
  // the status and keeps that -1 as its mark for a layer outside the table.
  return ZOMT_ERR_INTERNAL;
}

int zomt_read_fid(const dml_eda_fid_struc &fid, dml_feat_struc *f, bool *found) {
  *found = false;
  // A reference that points outside the EDA layers is not an error: the caller gets 0 with *found
  // false, and must test *found before using *f.
  if (!state.eda || fid.lyr < 0 || fid.lyr >= state.eda->num_lyrs || fid.f < 0) return 0;
  const int status = dml__f_get_fn(state.eda->lyrs[fid.lyr].lyrid, fid.f, f, __FILE__, __LINE__);
  // A feature or layer that does not exist counts as not found; any other failure is passed up.
  if (status == DML_ERR_NOT_FOUND || status == DML_ERR_ID) return 0;
  GEN_TRY(status);
  *found = true;
  return 0;
}

int zomt_attr_features(int lyrid, const char *name, std::vector<int> *inds) {
  inds->clear();
  int *found = nullptr, n = 0;
  const int status = dml__fatr_f_carrying(lyrid, name, &found, &n);
  if (status == 0 && found) inds->assign(found, found + n);
  // Freed before the status is looked at, because GEN_TRY below can leave the function.
  gen__mem_free(found, 1, __FILE__, __LINE__);
  // An unknown layer id counts as a layer without such features: the list is empty and the call
  // succeeds.
  if (status == DML_ERR_ID) return 0;
  GEN_TRY(status);
  return 0;
}

// The test points of every EDA layer, listed once per run: a look-up per
// feature then asks the job database nothing.
int zomt_fid_is_test(const dml_eda_fid_struc &fid, bool *is_test) {
  *is_test = false;
  if (!state.eda || fid.lyr < 0 || fid.lyr >= state.eda->num_lyrs || fid.f < 0) return 0;
  // The outer vector doubles as the "already listed" mark. The range test above has shown that
  // num_lyrs is at least 1, so after the resize it is no longer empty, even if no layer has a test
  // point.
  if (state.test_feats.empty()) {
    state.test_feats.resize((size_t)state.eda->num_lyrs);
    for (int k = 0; k < state.eda->num_lyrs; k++)
      GEN_TRY(zomt_attr_features(state.eda->lyrs[k].lyrid, ".test_point", &state.test_feats[(size_t)k]));
  }
  // The binary search relies on the feature numbers being in ascending order, as
  // dml__fatr_f_carrying delivered them; they are not sorted here.
  const std::vector<int> &feats = state.test_feats[(size_t)fid.lyr];
  *is_test = std::binary_search(feats.begin(), feats.end(), fid.f);
  return 0;
}

// Both bounds are inclusive. Out of range gives a warning and an error status, and the caller
// decides whether that ends the run. The name is a printf format for the arguments after it, but
// it is expanded only for the warning.
int zomt_check_count(int value, int min, int max, const char *name, ...) {
  if (value >= min && value <= max) {
    // Only a name without a space is reported as a record count; a name with a space is a
    // descriptive text and passes silently when in range.
    if (!std::strchr(name, ' '))
      tav_writer_log("NONE", GEN_MSG("tav_zomt", 4166, "Produced %7d %12s records"), value, name);
    return 0;
  }
  va_list ap;
  va_start(ap, name);
  char text[512];
  std::vsnprintf(text, sizeof text, name, ap);
  va_end(ap);
  if (zomt_log_ctx.tree)
    gen__log_write_c(&zomt_log_ctx, GEN_MSG("tav_zomt", 4160, "%s = %d not in %d-%d"), text, value, min, max);
  else
    gen__log_write_severity("WARNING", GEN_MSG("tav_zomt", 4160, "%s = %d not in %d-%d"), text, value, min, max);
  return ZOMT_ERR_INTERNAL;
}

// Units choice to accuracy: THOU 0, MIL10 1, the others 2; choice 0 takes
// the words "MIL", "MIL10" and "MIL100" of "get_def_units" and keeps the
// accuracy for any other word.
int zomt_units_accuracy(int units) {
  if (units == 0) {
    char text[64] = "";
    int found = 0;
    gen__cfg_get("get_def_units", text, sizeof text, &found);
    if (!found) return 0;
    static const struct {
      const char *word;
      int units;
    } words[] = {{"MIL", 2}, {"MIL10", 3}, {"MIL100", 8}};
    // Case is ignored. "mil10" gives units 3, and the second call turns that into accuracy 1. No
    // entry has units 0, so the recursion is one level deep.
    for (const auto &w : words)
      if (strcasecmp(text, w.word) == 0) return zomt_units_accuracy(w.units);
    return 0;
  }
  params_state.accuracy = units == 2 ? 0 : units == 3 ? 1 : 2;
  return 0;
}

// ---- progress and section frame -----------------------------------------------------------------------
int zomt_section_frame(const char *name) {
  // A name opens a section and null closes it. The two calls must pair up, since the opening
  // leaves a step, a frame and an inner step open for the closing call.
  GEN_CHECK(state.fp != nullptr, ZOMT_ERR_INTERNAL);
  if (name) {
    std::string section = name;
    // A longer name is logged as an internal error, but the section is still written under its
    // first 19 characters.
    if (section.size() > 19) {
      gen__log_internal("((section_p)?(int)strlen(section_p):0) <= (sizeof(section)-1)", __FILE__, __LINE__,
                        ZOMT_ERR_INTERNAL);
      section.resize(19);
    }
    state.section = section;
    std::fprintf(state.fp, ":%s\n", section.c_str());
    GEN_TRY(tav_writer_step(zomt_frame, state.title.c_str(), 3));
    char title[256];
    std::snprintf(title, sizeof title, gen__nls_nlst(GEN_MSG("tav_zomt", 2955, "producing %s section...")),
                  section.c_str());
    GEN_TRY(tav_writer_frame(zomt_frame, title, 1));
    GEN_TRY(tav_writer_step(zomt_frame, title, 1));
    return 0;
  }
  std::fputs(":EOD\n\n", state.fp);
  // Undoes the opening in reverse order: inner step, section frame, outer step.
  tav_writer_step_close();
  tav_writer_frame_close();
  tav_writer_step_close();
  return 0;
}

// ---- header -------------------------------------------------------------------------------------------
static int zomt_write_header() {
  char org[256] = "";
  int found = 0;
  gen__cfg_get("organization", org, sizeof org, &found);
  if (!found) GEN_TRY(csl__com_get_my_id(org));
  std::fprintf(state.fp, "; %s on Tamix %s ZOMT %s output %s\n\n", org, vek__ver_get_title(2), state.step_name,
               gen__str_cur_date(1));
  std::fprintf(state.fp, ":KESTRAVIN ZOMT REV %s;\n\n", params_state.version);
  // Must be printed before the next statement changes scale. Here scale is still units per mil:
  // 100 gives "1/100000 INCH".
  std::fprintf(state.fp, ":UNITS = 1/%d INCH;\n\n", (int)(state.scale * 1000));
  // From here on scale is output units per database unit, and db_per_unit is its inverse cut to a
  // whole number. Sections that convert lengths must come after the header.
  state.scale = state.scale / TAV_DB_PER_MIL;
  state.db_per_unit = (int)(1 / state.scale);
  std::fputs(":NOTRACE\n:NOAUTOCOG\n:NO_PAD_STACK_GROUP\n\n", state.fp);
  return 0;
}

// ---- driver --------------------------------------------------------------------------------------------
static int zomt_add_layer(int lyrid, const lst_elem &elem) {
  if (state.lyrs.size() >= 1000000)
    return gen__log_internal("((ullong)(_new_buf) > 1000)", __FILE__, __LINE__, ZOMT_ERR_GROW);
  zomt_lyr_struc l;
  l.lyrid = lyrid;
  l.data = elem;
  // Done before the electrical test below, so that a miscellaneous layer is judged as a document
  // layer whatever type it was stored with.
  if (l.data.u.lyr.context == DML_CTX_MISC) l.data.u.lyr.type = DML_LYR_DOCUMENT;
  const int index = (int)state.lyrs.size();
  if (zomt_electrical(l.data.u.lyr.type)) {
    // The first electrical layer becomes the top and each later one replaces the bottom: with
    // electrical layers at indexes 2, 4 and 6, top is 2 and bottom is 6. With a single one,
    // bot_lyr stays -1.
    if (state.top_lyr < 0)
      state.top_lyr = index;
    else
      state.bot_lyr = index;
  }
  state.lyrs.push_back(l);
  return dml__f_read(lyrid, 1);
}

// The layer table index of every EDA layer, looked up once for the sections.
static void zomt_index_eda_layers() {
  state.eda_lyr_index.clear();
  if (!state.eda) return;
  // A negative layer count is raised to 0, as the cast to size_t would make it huge.
  state.eda_lyr_index.assign((size_t)std::max(state.eda->num_lyrs, 0), -1);
  for (int k = 0; k < state.eda->num_lyrs; k++)
    zomt_find_layer(state.eda->lyrs[k].lyrid, &state.eda_lyr_index[(size_t)k]);
}

static int zomt_build_layer_table() {
  int cursor = 0;
  for (;;) {
    lst_elem elem{};
    int lyrid = -1;
    GEN_TRY(dml__lst_lyr_next_id(state.stpid, nullptr, -1, -1, -1, &cursor, &elem, &lyrid));
    if (lyrid < 0) {
      // The EDA index is built only once the list has run out, because it searches the finished
      // table.
      zomt_index_eda_layers();
      return 0;
    }
    // Dielectric layers get no entry, so a table index is not the layer's position in the step's
    // own list.
    if (elem.u.lyr.type == DML_LYR_DIELECTRIC) continue;
    GEN_TRY(zomt_add_layer(lyrid, elem));
  }
}

static int zomt_write_sections() {
  GEN_TRY(tav_writer_frame(zomt_frame, state.title.c_str(), 100));
  GEN_TRY(dml__eda_get_edaid(state.stpid, &state.edaid));
  GEN_TRY(tav_writer_step(zomt_frame, state.title.c_str(), 40));
  // Without EDA data edaid is negative, state.eda is not loaded, and the sections for parts, nets,
  // pads, packages and test points are left out below.
  if (state.edaid >= 0) {
    GEN_TRY(dml__eda_get(state.edaid, &state.eda));
    if (state.eda->num_lyrs == 0)
      gen__log_write_severity("WARNING",
                              GEN_MSG("tav_zomt", 309, "EDA information is not complete - output is degenerate"));
  }
  mat_limits_struc box{};
  GEN_TRY(dml__stp_limits(state.stpid, &box));
  // An empty step (no features) has the empty box: its work space is
  // (0,0,0,0) and nothing is shifted.
  if (box.xmin == MAT_LIMITS_EMPTY || box.xmin > box.xmax || box.ymin > box.ymax) box = mat_limits_struc{0, 0, 0, 0};
  state.limits[0] = box.xmin;
  state.limits[1] = box.ymin;
  state.limits[2] = box.xmax;
  state.limits[3] = box.ymax;
  // One negative corner coordinate shifts both axes. A box starting at (-500, 200) gets the shift
  // (-500, 200) and lands on (0, 0); one starting at (100, 200) is not moved.
  if (box.xmin < 0 || box.ymin < 0) {
    state.shift[0] = box.xmin;
    state.shift[1] = box.ymin;
  }
  tav_writer_step_close();
  GEN_CHECK(((MIN_ACCURACY) <= (params_state.accuracy)) && ((params_state.accuracy) <= (MAX_ACCURACY)),
            ZOMT_ERR_INTERNAL);
  // Accuracies 0, 1 and 2 all give 100 units per mil; only a higher one would make the unit finer.
  state.scale = (double)zomt_ipow(10, params_state.accuracy > 2 ? params_state.accuracy : 2);
  // Must be set before the table is built: zomt_add_layer recognises the first electrical layer by
  // top_lyr being negative.
  state.top_lyr = state.bot_lyr = -1;
  GEN_TRY(zomt_build_layer_table());
  GEN_TRY(tav_writer_step(zomt_frame, state.title.c_str(), 21));
  if (state.edaid >= 0) {
    dml_padstack_params_struc prm{};
    prm.tolerance = 2147483647;
    // Accuracy 0 sets outer_only and one_per_place, 1 sets outer_only and by_symbol, and 2 sets
    // by_symbol alone.
    prm.outer_only = params_state.accuracy <= 1;
    prm.by_symbol = params_state.accuracy >= 1;
    prm.one_per_place = params_state.accuracy == 0;
    prm.lyr_types = 51;
    prm.by_rotation = 1;
    GEN_TRY(dml__padstack_create(state.edaid, &prm));
    // Set only after the create succeeded, so that zomt_cleanup destroys nothing that was never
    // made.
    state.padstacks = true;
  }
  tav_writer_step_close();
  dml__trans_break_arc_k_get();
  const bool eda = state.edaid >= 0;
  GEN_TRY(zomt_write_header());
  GEN_TRY(zomt_write_board_data());
  if (eda) {
    GEN_TRY(zomt_write_parts());
    GEN_TRY(zomt_write_nets());
    GEN_TRY(zomt_write_pad_symbols());
  }
  GEN_TRY(zomt_write_layer_names());
  if (eda) {
    GEN_TRY(zomt_write_layer_sets());
    GEN_TRY(zomt_write_pad_stacks());
    GEN_TRY(zomt_write_pads());
  }
  GEN_TRY(zomt_write_fonts());
  GEN_TRY(zomt_write_shapes());
  if (eda) {
    GEN_TRY(zomt_write_packages());
    GEN_TRY(zomt_write_test_points());
  }
  GEN_TRY(zomt_write_layers());
  std::fputs(":EOF\n", state.fp);
  tav_writer_frame_close();
  return 0;
}

// Releases one run; the file is closed complete only after a success (the
// frame removes it otherwise).
static int zomt_cleanup(bool complete) {
  int status = 0;
  // Comes before the state is wiped, since the destroy call needs edaid. A failure here also makes
  // the close below count as unsuccessful.
  if (state.padstacks) {
    state.padstacks = false;
    status = dml__padstack_destroy(state.edaid);
  }
  if (state.fp && complete) {
    int s = tav_writer_close(zomt_frame, &state.fp, status == 0);
    if (status == 0) status = s;
  }
  for (auto &c : state.comps) {
    if (c.pkg) dml__eda_free_pkg(c.pkg, 1);
    if (c.comp) dml__eda_free_comp(c.comp);
  }
  if (zomt_messages) gen__sort_tdestroy(zomt_messages);
  zomt_messages = nullptr;
  // Cleared together with the destroyed tree; a later zomt_check_count then logs directly instead
  // of counting in freed memory.
  zomt_log_ctx.tree = nullptr;
  FILE *fp = state.fp;   // left open on failure for the frame to remove
  state = state_struc{};
  state.fp = fp;
  return status;
}

static int zomt_run(const tav_out_params_struc *out) {
  gen__com_progress_display_enable(1);
  const char *title = gen__nls_nlst(GEN_MSG("tav_zomt", 173, "ZOMT output"));
  gen__com_progress_title(title);
  GEN_TRY(tav_writer_frame(zomt_frame, title, 100));
  state.stpid = out->stpid;
  GEN_TRY(dml__data_id2name(state.stpid, state.step_name));
  GEN_TRY(dml__data_id2parent(state.stpid, &state.jobid, state.job_name));
  params_state.version = "11.0";
  std::string base = std::string(state.job_name) + "-" + state.step_name + "_zomt";
  GEN_TRY(tav_writer_open(zomt_frame, out, base.c_str(), "asc", &state.fp));
  GEN_TRY(tav_writer_step(zomt_frame, title, 100));
  char text[512];
  std::snprintf(text, sizeof text, gen__nls_nlst(GEN_MSG("tav_zomt", 203, "creating %s file")), base.c_str());
  state.title = text;
  params_state.comp_mode = out->comp_mode;
  params_state.comp_origin_mode = out->comp_origin_mode;
  params_state.surface_holes = out->surface_holes;
  params_state.inner_layers = out->inner_layers;
  GEN_TRY(zomt_units_accuracy(out->units));
  const char *env = std::getenv("ZOMT_NONE_EQ_0");
  // An unset variable and a text that does not start with a number both give 0.
  params_state.none_eq_0 = env ? std::atoi(env) : 0;
  GEN_TRY(gen__sort_tcreate(&zomt_messages, "messages", 10, 1));
  zomt_log_ctx = {4, 100, zomt_messages, 0};
  int status = zomt_write_sections();
  if (status == ZOMT_ERR_EDA) dml__eda_invalid_eda_message(state.edaid, ZOMT_ERR_EDA);
  GEN_TRY(status);
  // Reached only on success. After a failure the open step and frame are left for tav_writer_end.
  tav_writer_step_close();
  tav_writer_frame_close();
  return 0;
}

} // namespace zomt

extern "C" int tav__zomt_write(const tav_out_params_struc *out) try {
  using namespace zomt;
  // If this fails, nothing has been set up and the status is returned at once. Otherwise cleanup
  // and tav_writer_end follow whatever status zomt_run returned, in that order, because the end
  // call removes the file cleanup left open.
  int status = tav_writer_begin(zomt_frame, out, false);
  if (status) return status;
  status = zomt_run(out);
  int cleanup = zomt_cleanup(status == 0);
  // The error of the run itself takes precedence; a cleanup error counts only when the run
  // succeeded.
  if (status == 0) status = cleanup;
  status = tav_writer_end(zomt_frame, status);   // removes a failed file, closes open progress frames
  return status ? gen__log_status_check(status, __FILE__, __LINE__) : 0;
} GEN_CATCH(zomt::ZOMT_ERR_GROW, zomt::ZOMT_ERR_INTERNAL)
