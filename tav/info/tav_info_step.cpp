// Step and symbol answers of the info utility: datum, limits, profile limits
// and the profile text, active area, the step-and-repeat table by row and by
// repeat, feature counts per layer; and a symbol's limits, fill pitch,
// histograms and features text (run on the symbol's layer).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "dml/dml.h"
#include "dml/dml_feat.h"
#include "dml/dml_fsym.h"
#include "gen/gen.h"
#include "info/tav_info_int.h"
#include "mat/mat.h"

namespace {

// Answers requests about steps and symbols by reading the job database and storing the values as
// pool strings. A handler fills a small struct (xy_elem, sr_elem or repeat_elem) and passes it
// with a param table to info_put_params; the table has to be one written for that struct, as its
// expressions read the struct's fields through e. Limits go through box_params instead, and counts
// through count_element. Several symbol handlers first map the symbol to its layer and then work
// on that layer. Step-and-repeat rows are owned by sr_rows, which must outlive the elements
// pointing into them.
const char *const no_yes_opts[] = {"no", "yes"};

// The longest value, -9223372036854775808, has 20 characters, so 24 bytes hold it with the closing
// zero.
std::string fmt_d(long long v) {
  char text[24];
  std::snprintf(text, sizeof text, "%lld", v);
  return text;
}

// axis is 0 for an x position, 1 for a y position and 2 for a distance such as dx or a fill pitch.
std::string coord(int value, int axis) {
  char text[INFO_COORD_TEXT] = "";
  info_coord_to_str(value, 1, text, axis);
  return text;
}

// The rows of the step's "sr", freed on every way out.
struct sr_rows {
  // The rows read into this list belong to the object. Call read once per object: a second call
  // would overwrite the pointer to the first rows, and a copy of the object would free the same
  // rows twice.
  dml_sr_list list{nullptr, 0};
  ~sr_rows() {
    if (list.rows) gen__mem_free(list.rows, 1, __FILE__, __LINE__);
  }
  int read(int step) {
    dml_prop_struc prop = {"sr", &list};
    GEN_TRY(dml__data_getv(step, &prop, 1));
    return 0;
  }
};

std::string angle_text(const step_sr_row &r) {
  // A rot of -1 means the turn is in angle, in radians; otherwise rot counts quarter turns. rot 3
  // gives 270, and rot -1 with an angle of pi/4 gives 45.
  double degrees = r.rot == -1 ? r.angle * 180.0 / M_PI : r.rot * 90.0;
  char text[40];
  std::snprintf(text, sizeof text, "%g", degrees);
  return text;
}

int box_params(const mat_limits_struc &box, param_def *params, param_str *element) {
  // The four values are passed by position, so the order xmin, ymin, xmax, ymax must stay.
  const int values[4] = {box.xmin, box.ymin, box.xmax, box.ymax};
  GEN_TRY(info_limits_to_params(values, params, element));
  return 0;
}

int name_text(int id, std::string *text) {
  char name[DML_NAME_LEN + 1] = "";
  GEN_TRY(dml__data_id2name(id, name));
  *text = name;
  return 0;
}

// The mirror of a row as its text: the table holds 0 or 1.
int mirror_text(const step_sr_row &r, std::string *text) {
  // The value becomes an index into no_yes_opts, so anything but 0 and 1 has to stop here.
  GEN_CHECK(r.mirror == 0 || r.mirror == 1, INFO_ERR_INTERNAL);
  *text = no_yes_opts[r.mirror];
  return 0;
}

// A point of a step or symbol (datum, fill pitch).
struct xy_elem {
  int x, y;
};

// One row of the step-and-repeat table with its placed profile box.
struct sr_elem {
  // Points into the rows of an sr_rows, which must still be alive when the params are read.
  const step_sr_row *r;
  mat_limits_struc box;
};

// One repeat: the child step, its datum placed, the row and its box.
struct repeat_elem {
  int child;
  mat_point_struc datum;
  const step_sr_row *r;
  mat_limits_struc box;
};

} // namespace

// A datum is a position, so x and y use their own axes, while the fill pitch below is a distance
// and uses axis 2 for both.
param_def step_datum_params[] = {INFO_PARAM("x", xy_elem, coord(e.x, 0)), INFO_PARAM("y", xy_elem, coord(e.y, 1)),
                                 INFO_PARAM_END};
param_def symbol_fill_params[] = {INFO_PARAM("dx", xy_elem, coord(e.x, 2)), INFO_PARAM("dy", xy_elem, coord(e.y, 2)),
                                  INFO_PARAM_END};

// The turn of a row and the placed profile box of an element with the row
// `r` and the box `box`: "mirror" answers "no" always; "flip" answers the
// row's mirror.
#define PLACEMENT_PARAMS(T)                                  \
  INFO_PARAM("angle", T, angle_text(*e.r)),                  \
  INFO_PARAM("mirror", T, "no"),                             \
  INFO_PARAM_ST("flip", T, mirror_text(*e.r, text)),         \
  INFO_PARAM("xmin", T, coord(e.box.xmin, 0)),               \
  INFO_PARAM("ymin", T, coord(e.box.ymin, 1)),               \
  INFO_PARAM("xmax", T, coord(e.box.xmax, 0)),               \
  INFO_PARAM("ymax", T, coord(e.box.ymax, 1))

// One element is a whole row of the table: xa and ya are the row's own values, and nx by ny is the
// number of its repeats.
param_def step_sr_params[] = {
    INFO_PARAM_ST("step", sr_elem, name_text(e.r->stpid, text)),
    INFO_PARAM("xa", sr_elem, coord(e.r->xa, 0)),
    INFO_PARAM("ya", sr_elem, coord(e.r->ya, 1)),
    INFO_PARAM("dx", sr_elem, coord(e.r->dx, 2)),
    INFO_PARAM("dy", sr_elem, coord(e.r->dy, 2)),
    INFO_PARAM("nx", sr_elem, fmt_d(e.r->nx)),
    INFO_PARAM("ny", sr_elem, fmt_d(e.r->ny)),
    PLACEMENT_PARAMS(sr_elem),
    INFO_PARAM_END};

// One element is a single repeat, so the grid params are gone, and xa and ya give the child's
// datum after its placement, not the values of the row.
param_def step_repeat_params[] = {
    INFO_PARAM_ST("step", repeat_elem, name_text(e.child, text)),
    INFO_PARAM("xa", repeat_elem, coord(e.datum.x, 0)),
    INFO_PARAM("ya", repeat_elem, coord(e.datum.y, 1)),
    PLACEMENT_PARAMS(repeat_elem),
    INFO_PARAM_END};

int info_step_datum_act(int ent_id, int, int, param_def *params, const info_options_struc *, const char *,
                        param_str *element) {
  GEN_CHECK(GEN_PTR_OK(element) && GEN_PTR_OK(params), INFO_ERR_INTERNAL);
  xy_elem datum{0, 0};
  // Both properties are read in one call, straight into the struct that the param table reads.
  dml_prop_struc props[] = {{"x_datum", &datum.x}, {"y_datum", &datum.y}};
  GEN_TRY(dml__data_getv(ent_id, props, 2));
  return info_put_params(params, &datum, element);
}

int info_step_limits_act(int ent_id, int, int, param_def *params, const info_options_struc *, const char *,
                         param_str *element) {
  GEN_CHECK(GEN_PTR_OK(element) && GEN_PTR_OK(params), INFO_ERR_INTERNAL);
  mat_limits_struc box;
  GEN_TRY(dml__stp_limits(ent_id, &box));
  return box_params(box, params, element);
}

int info_step_prof_limits_act(int ent_id, int, int, param_def *params, const info_options_struc *, const char *,
                              param_str *element) {
  GEN_CHECK(GEN_PTR_OK(element) && GEN_PTR_OK(params), INFO_ERR_INTERNAL);
  mat_limits_struc box;
  GEN_TRY(dml__stp_prf_limits(ent_id, &box));
  return box_params(box, params, element);
}

int info_step_sr_limits_act(int ent_id, int, int, param_def *params, const info_options_struc *, const char *,
                            param_str *element) {
  GEN_CHECK(GEN_PTR_OK(element) && GEN_PTR_OK(params), INFO_ERR_INTERNAL);
  mat_limits_struc box;
  // The limits are asked for with 1 and index 0 here, whereas info_step_sr_act passes 0 and the
  // index of its one row.
  GEN_TRY(dml__stp_tab_prf_limits(ent_id, 1, 0, &box));
  return box_params(box, params, element);
}

int info_step_active_area_act(int ent_id, int, int, param_def *params, const info_options_struc *, const char *,
                              param_str *element) {
  GEN_CHECK(GEN_PTR_OK(element) && GEN_PTR_OK(params), INFO_ERR_INTERNAL);
  mat_limits_struc box;
  int present = 0, other = 0;
  GEN_TRY(dml__stp_sr_margins2active(ent_id, &box, &present, &other));
  // Without an active area the answer is four zeros, whatever the call left in box.
  if (!present) box = mat_limits_struc{0, 0, 0, 0};
  return box_params(box, params, element);
}

// Writes the features of the profile of a step or a layer by handing the profile's id to
// info_features_text. An id outside the table or of another type writes nothing and still
// succeeds.
int info_prof_text(int ent_id, int udata, const info_options_struc *options, const char *path, FILE *fp,
                   const char *xml_param) {
  // This range test comes first, so dml_id_ok is asked only about ids within the table.
  if (ent_id < 1 || ent_id >= num_dml_table) return 0;
  const char *prop_name = dml_id_ok(ent_id, DML_ENT_TYPE_STP)   ? "prfid"
                          : dml_id_ok(ent_id, DML_ENT_TYPE_LYR) ? "lyr_prfid"
                                                                : nullptr;
  if (!prop_name) return 0;
  int prf = -1;
  dml_prop_struc prop = {prop_name, &prf};
  GEN_TRY(dml__data_getv(ent_id, &prop, 1));
  if (prf == -1) return 0;   // no profile: nothing to write
  return info_features_text(prf, udata, options, path, fp, xml_param);
}

// Counts rows, not repeats: a row of 2 by 3 counts once here and six times in
// info_step_num_repeats.
int info_step_num_sr(int ent_id, int, const info_options_struc *, const char *, int *count) {
  GEN_CHECK(GEN_PTR_OK(count), INFO_ERR_INTERNAL);
  sr_rows sr;
  GEN_TRY(sr.read(ent_id));
  *count = sr.list.num;
  return 0;
}

// The element of a count request: the count of a counter as its one value.
static int count_element(int (*counter)(int, int, const info_options_struc *, const char *, int *), int ent_id,
                         param_str *element) {
  GEN_CHECK(GEN_PTR_OK(element), INFO_ERR_INTERNAL);
  int count = 0;
  // The counters passed in here ignore options and path, so both are null; a counter that reads
  // them could not be used this way.
  GEN_TRY(counter(ent_id, 0, nullptr, nullptr, &count));
  // Slot 0 is where the writers look for the value of an answer without params.
  GEN_TRY(info_pool_add_str(&element->slot[0], fmt_d(count).c_str()));
  return 0;
}

int info_step_num_sr_act(int ent_id, int, int, param_def *, const info_options_struc *, const char *,
                         param_str *element) {
  return count_element(info_step_num_sr, ent_id, element);
}

int info_step_sr_act(int ent_id, int index, int, param_def *params, const info_options_struc *, const char *,
                     param_str *element) {
  GEN_CHECK(GEN_PTR_OK(element) && GEN_PTR_OK(params), INFO_ERR_INTERNAL);
  sr_rows sr;
  GEN_TRY(sr.read(ent_id));
  // The index counts from 0. An empty table has num 0, so every index is refused there.
  if (index < 0 || index >= sr.list.num) return INFO_ERR_SERIAL;
  // A reference into sr, so sr has to stay in scope until info_put_params has read the row.
  const step_sr_row &r = sr.list.rows[index];
  mat_limits_struc box;
  GEN_TRY(dml__stp_tab_prf_limits(ent_id, 0, index, &box));
  // An xmin of INT32_MAX marks an empty box, which is answered as four zeros instead of extreme
  // limits.
  if (box.xmin == INT32_MAX) box = mat_limits_struc{0, 0, 0, 0};
  const sr_elem elem{&r, box};
  return info_put_params(params, &elem, element);
}

int info_step_num_repeats(int ent_id, int, const info_options_struc *, const char *, int *count) {
  GEN_CHECK(GEN_PTR_OK(count), INFO_ERR_INTERNAL);
  *count = 0;
  sr_rows sr;
  GEN_TRY(sr.read(ent_id));
  long long n = 0;
  // Each product is widened before it is multiplied: 50000 by 50000 is 2500000000, more than the
  // 2147483647 an int can hold. The check after the loop refuses a total that does not fit into
  // count.
  for (int i = 0; i < sr.list.num; i++) n += static_cast<long long>(sr.list.rows[i].nx) * sr.list.rows[i].ny;
  GEN_CHECK(n <= INT32_MAX, INFO_ERR_INTERNAL);
  *count = static_cast<int>(n);
  return 0;
}

int info_step_num_repeats_act(int ent_id, int, int, param_def *, const info_options_struc *, const char *,
                              param_str *element) {
  return count_element(info_step_num_repeats, ent_id, element);
}

int info_step_repeat_act(int ent_id, int index, int, param_def *params, const info_options_struc *, const char *,
                         param_str *element) {
  GEN_CHECK(GEN_PTR_OK(element) && GEN_PTR_OK(params), INFO_ERR_INTERNAL);
  int count = 0;
  // Taking the count first settles the valid range of the index and brings in the overflow check
  // on the total.
  GEN_TRY(info_step_num_repeats(ent_id, 0, nullptr, nullptr, &count));
  if (index < 0 || index >= count) return INFO_ERR_SERIAL;
  sr_rows sr;
  GEN_TRY(sr.read(ent_id));
  int row = -1, ix = 0, iy = 0;
  long long seen = 0;
  // Finds the row that holds the repeat, with seen as the number of repeats in the rows before it.
  // For rows of 2 by 3 and 4 by 1, index 4 lies in row 0 with k = 4, so ix = 4 / 3 = 1 and iy = 4
  // % 3 = 1; index 7 lies in row 1 with k = 7 - 6 = 1, so ix = 1 and iy = 0.
  for (int i = 0; i < sr.list.num && row < 0; i++) {
    long long n = static_cast<long long>(sr.list.rows[i].nx) * sr.list.rows[i].ny;
    // index is never below seen at this point, so a match implies n above 0, and the division by
    // ny cannot be by zero.
    if (index < seen + n) {
      long long k = index - seen;
      row = i;
      // iy runs fastest: ny repeats are numbered before ix moves on by one.
      ix = static_cast<int>(k / sr.list.rows[i].ny);
      iy = static_cast<int>(k % sr.list.rows[i].ny);
    }
    seen += n;
  }
  GEN_CHECK(row >= 0, INFO_ERR_INTERNAL);   // found
  const step_sr_row &r = sr.list.rows[row];
  int child = -1;
  mat_trans_struc trans;
  mat_limits_struc box;
  GEN_TRY(dml__stp_tab_elem2params(ent_id, row, ix, iy, &child, &trans, &box));
  if (box.xmin == INT32_MAX) box = mat_limits_struc{0, 0, 0, 0};
  mat_point_struc datum{0, 0};
  // The datum is read in the child's own coordinates and then moved in place by the transform of
  // this repeat, so the read must come before the transform.
  dml_prop_struc props[] = {{"x_datum", &datum.x}, {"y_datum", &datum.y}};
  GEN_TRY(dml__data_getv(child, props, 2));
  GEN_TRY(mat__trans_local2world_p(&datum, &trans));
  const repeat_elem elem{child, datum, &r, box};
  return info_put_params(params, &elem, element);
}

// Builds one line of text per matching layer and a closing Total line, as a growing block that
// passes to the caller on success.
int info_step_num_features_list(int ent_id, int, param_def *, const info_options_struc *options, const char *,
                                param_str **elements_out, int *count_out, const char *) {
  GEN_CHECK(GEN_PTR_OK(elements_out) && GEN_PTR_OK(count_out), INFO_ERR_INTERNAL);
  *elements_out = nullptr;
  *count_out = 0;
  int context_mask = 0, side_mask = 0;
  bool select = false;
  // Indexed by udata; the first three entries only fill the places of 0 to 2, as only 3 to 6 are
  // looked up.
  static const int side_bits[] = {0, 0, 0, DML_SIDE_TOP, DML_SIDE_INNER, DML_SIDE_BOTTOM, DML_SIDE_NONE};
  if (options)
    for (int i = 0; i < options->num; i++) {
      // Options of one kind add up, so 3 and 5 together let top and bottom layers through. Values
      // outside 1 to 7 are ignored.
      int u = options->udata[i];
      if (u == 1) context_mask |= DML_CTX_BOARD;
      else if (u == 2) context_mask |= DML_CTX_MISC;
      else if (u >= 3 && u <= 6) side_mask |= side_bits[u];
      else if (u == 7) select = true;
    }
  int list = -1;
  dml_prop_struc prop = {"job_lstid", &list};
  GEN_TRY(dml__data_getv(ent_id, &prop, 1));
  param_str *block = nullptr;
  int count = 0, cap = 0;
  // The holder takes the address of block, not its value, so it follows the block through every
  // realloc.
  info_block_holder h{&block};
  auto add = [&](const char *name, long long n) -> int {
    if (count == cap) {
      // The growth is added to cap, so the capacity runs 100, 300, 900 and so on, with one step
      // never above 1000000 elements.
      int grow = cap == 0 ? 100 : std::min(cap * 2, 1000000);
      void *p = gen__mem_realloc(block, sizeof(param_str) * static_cast<size_t>(cap + grow), 1, __FILE__, __LINE__);
      if (!p) return gen__log_internal("((ullong)(_new_buf) > 1000)", __FILE__, __LINE__, INFO_ERR_INTERNAL);
      block = static_cast<param_str *>(p);
      // realloc leaves the added part undefined, and only slot 0 is filled below, so the new
      // elements are cleared first.
      std::memset(block + cap, 0, sizeof(param_str) * static_cast<size_t>(grow));
      cap += grow;
    }
    // The name is right-aligned in 10 characters and the number in 5, and longer ones widen the
    // line. The 40 extra bytes cover the colon, the blank, up to 20 characters of number and the
    // closing zero.
    char text[DML_NAME_LEN + 40];
    std::snprintf(text, sizeof text, "%10s: %5lld", name, n);
    GEN_TRY(info_pool_add_str(&block[count].slot[0], text));
    count++;
    return 0;
  };
  long long total = 0;
  if (list != -1) {
    int cursor = 0, found = 1;
    // Component layers are left out whatever the options say.
    const int type_mask = ~DML_LYR_COMPONENTS;
    for (;;) {
      lst_elem elem;
      std::memset(&elem, 0, sizeof elem);
      // A mask the options left at 0 is passed as -1, all bits set, so giving no option means no
      // restriction. cursor carries the position in the list from one call to the next.
      GEN_TRY(dml__lst_lyr_next(list, nullptr, type_mask, context_mask ? context_mask : -1, side_mask ? side_mask : -1,
                                &cursor, &elem, &found));
      if (!found) break;
      int exists = 0, layer = -1;
      GEN_TRY(dml__data_exists(3, elem.u.lyr.name, ent_id, 0, &exists, &layer));
      if (!exists || layer < 1) continue;   // a row whose layer the step lacks
      // Option 7 skips this read, and the count then rests on the layer as it already stands.
      if (!select) GEN_TRY(dml__f_read(layer, 0));
      int n = 0;
      GEN_TRY(dml__f_phys_count(layer, &n));
      GEN_TRY(add(elem.u.lyr.name, n));
      total += n;
    }
  }
  // Added even when the job has no list or no layer matched, so a successful answer has at least
  // one element.
  GEN_TRY(add("Total", total));
  // Set once nothing can fail any more; until then the outputs stay null and 0 and the block
  // remains with the holder.
  h.keep = true;
  *elements_out = block;
  *count_out = count;
  return 0;
}

// ---- symbols -----------------------------------------------------------------------

namespace {
int symbol_layer(int sym, int *lyr) {
  *lyr = -1;
  GEN_TRY(dml__fsym_stpid2lyrid(sym, lyr));
  return 0;
}
} // namespace

int info_symbol_limits_act(int ent_id, int, int, param_def *params, const info_options_struc *, const char *,
                           param_str *element) {
  GEN_CHECK(GEN_PTR_OK(element) && GEN_PTR_OK(params), INFO_ERR_INTERNAL);
  mat_limits_struc box;
  // A symbol's limits come from its layer; any other id, even one outside the table, goes to the
  // step limits below.
  if (ent_id >= 1 && ent_id < num_dml_table && dml_id_ok(ent_id, DML_ENT_TYPE_SYM)) {
    int lyr = -1;
    GEN_TRY(symbol_layer(ent_id, &lyr));
    GEN_TRY(dml__fsym_limits(DML_F_SYM_LIB, lyr, &box));
  } else {
    GEN_TRY(dml__stp_limits(ent_id, &box));
  }
  return box_params(box, params, element);
}

int info_symbol_fill_act(int ent_id, int, int, param_def *params, const info_options_struc *, const char *,
                         param_str *element) {
  GEN_CHECK(GEN_PTR_OK(element) && GEN_PTR_OK(params), INFO_ERR_INTERNAL);
  // xy_elem is reused here: x holds dx and y holds dy, as symbol_fill_params reads them.
  xy_elem pitch{0, 0};
  dml_prop_struc props[] = {{"fill_dx", &pitch.x}, {"fill_dy", &pitch.y}};
  GEN_TRY(dml__data_getv(ent_id, props, 2));
  return info_put_params(params, &pitch, element);
}

int info_symbol_syms_hist_list(int ent_id, int udata, param_def *params, const info_options_struc *options,
                               const char *path, param_str **elements, int *count, const char *xml_param) {
  int lyr = -1;
  // The layer takes the place of the symbol id from here on, and the other arguments pass through
  // unchanged; the two functions below work the same way.
  GEN_TRY(symbol_layer(ent_id, &lyr));
  return info_syms_hist_list(lyr, udata, params, options, path, elements, count, xml_param);
}

int info_symbol_feat_hist_act(int ent_id, int index, int udata, param_def *params, const info_options_struc *options,
                              const char *path, param_str *element) {
  int lyr = -1;
  GEN_TRY(symbol_layer(ent_id, &lyr));
  return info_feat_hist_act(lyr, index, udata, params, options, path, element);
}

int info_symbol_features_text(int ent_id, int udata, const info_options_struc *options, const char *path, FILE *fp,
                              const char *xml_param) {
  int lyr = -1;
  // If the symbol cannot be mapped to a layer, the call ends here and nothing is written to fp.
  GEN_TRY(symbol_layer(ent_id, &lyr));
  return info_features_text(lyr, udata, options, path, fp, xml_param);
}
