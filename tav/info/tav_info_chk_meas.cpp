// MEAS of the check entity: one line per measurement of an action, with its
// category, text fields, shape (whole or centre), number within its layer,
// severity letter and range value, filtered by layer, category, severity
// and measurement state.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gen/gen.h"
#include "info/tav_info_chk.h"

// Writes the measurements of one check action to an open stream. info_meas_text_act reads the
// options, loads the action, marks the wanted categories and layers once, then walks the layers
// and skips each measurement that fails a filter. For the rest it works out the severity, gathers
// the category's text fields and lets info_meas_shape_str append the shape through shape_whole or
// shape_centre. Separator, tab flag, units and output method come from the shared state. A line
// reaches the stream only when complete, but lines written before an error stay there.
#define CHK_MEAS_SHAPE_FEATURE 1

namespace {

// Whether "TAMIX_INFO_SUPPRESS_SEVERITY" is set, looked up once per process.
bool suppress_severity() {
  // Only the pointer is tested, so a variable set to an empty text counts as set; a change after
  // the first call has no effect.
  static const bool set = std::getenv("TAMIX_INFO_SUPPRESS_SEVERITY") != nullptr;
  return set;
}

// Callers pass axis 0 for x, 1 for y and 2 for widths and sizes. On failure *out keeps its old
// text.
int coord(int value, int axis, std::string *out) {
  char text[INFO_COORD_TEXT];
  GEN_TRY(info_coord_to_str(value, 1, text, axis));
  *out = text;
  return 0;
}

// x and y texts of point k of the shape.
int point(const dml_act_shape_struc &s, int k, std::string *x, std::string *y) {
  // Points lie flat as x, y pairs: point 2 is pts[4] and pts[5].
  GEN_TRY(coord(s.pts[2 * k], 0, x));
  GEN_TRY(coord(s.pts[2 * k + 1], 1, y));
  return 0;
}

// The whole shape as text into line.
int shape_whole(const dml_act_meas_struc &m, std::string *line) {
  const dml_act_shape_struc &s = m.shape;
  bool tab = state.tab_flag;
  char sep = state.item_sep;
  // Room for three points, x of point k at 2k and y at 2k + 1, so pts() may be asked for 3 at
  // most.
  std::string p[6], w, z;
  char dir = (s.flags & 1) ? 'Y' : 'N';
  // For LN and AR the lowest bit of width is the style and the rest the width: 21 gives 'R' and
  // width 10. Hence the shift by one in those cases.
  char style = (s.width & 1) ? 'R' : 'S';
  char buf[1024];
  int n = 0;
  auto pts = [&](int count) {
    for (int k = 0; k < count; k++)
      if (int st = point(s, k, &p[2 * k], &p[2 * k + 1])) return st;
    return 0;
  };
  switch (s.type) {
  case DML_ACT_SHAPE_PT:
    GEN_TRY(pts(1));
    // With the tab flag a shape takes ten columns, its type and nine fields, to stay under the
    // heading; unused fields are padded with tabs. PT has two fields and seven further tabs.
    n = std::snprintf(buf, sizeof buf, tab ? "PT\t%s\t%s\t\t\t\t\t\t\t" : "PT %s %s", p[0].c_str(), p[1].c_str());
    break;
  case DML_ACT_SHAPE_SG:
    GEN_TRY(pts(2));
    n = std::snprintf(buf, sizeof buf, tab ? "SG\t%s\t%s\t%s\t%s\t\t\t\t\t" : "SG %s %s %s %s", p[0].c_str(),
                      p[1].c_str(), p[2].c_str(), p[3].c_str());
    break;
  case DML_ACT_SHAPE_CU:
    GEN_TRY(pts(3));
    n = std::snprintf(buf, sizeof buf, tab ? "CU\t%s\t%s\t%s\t%s\t%s\t%s\t%c\t\t" : "CU %s %s %s %s %s %s %c",
                      p[0].c_str(), p[1].c_str(), p[2].c_str(), p[3].c_str(), p[4].c_str(), p[5].c_str(), dir);
    break;
  case DML_ACT_SHAPE_LN:
    GEN_TRY(pts(2));
    GEN_TRY(coord(static_cast<int>(s.width >> 1), 2, &w));
    n = std::snprintf(buf, sizeof buf, tab ? "LN\t%s\t%s\t%s\t%s\t%s\t%c\t\t\t" : "LN %s %s %s %s %s %c", p[0].c_str(),
                      p[1].c_str(), p[2].c_str(), p[3].c_str(), w.c_str(), style);
    break;
  case DML_ACT_SHAPE_S:
    GEN_TRY(pts(1));
    GEN_TRY(coord(s.size, 2, &z));
    // The word CR takes the first field, so x and y stand one field later than for SQ.
    n = std::snprintf(buf, sizeof buf, tab ? "S\t%s\t%s\t%s\t%s\t\t\t\t\t" : "S %s %s %s %s", "CR", p[0].c_str(),
                      p[1].c_str(), z.c_str());
    break;
  case DML_ACT_SHAPE_SQ:
    GEN_TRY(pts(1));
    GEN_TRY(coord(s.size, 2, &z));
    n = std::snprintf(buf, sizeof buf, tab ? "SQ\t%s\t%s\t%s\t\t\t\t\t\t" : "SQ %s %s %s", p[0].c_str(), p[1].c_str(),
                      z.c_str());
    break;
  case DML_ACT_SHAPE_RC:
    GEN_TRY(pts(1));
    // The width of RC holds no style bit and is used unshifted.
    GEN_TRY(coord(static_cast<int>(s.width), 2, &w));
    GEN_TRY(coord(s.size, 2, &z));
    n = std::snprintf(buf, sizeof buf, tab ? "RC\t%s\t%s\t%s\t%s\t\t\t\t\t" : "RC %s %s %s %s", p[0].c_str(),
                      p[1].c_str(), w.c_str(), z.c_str());
    break;
  case DML_ACT_SHAPE_AR:
    GEN_TRY(pts(3));
    GEN_TRY(coord(static_cast<int>(s.width >> 1), 2, &w));
    // AR fills all nine fields and needs no padding, so one format with the item separator serves
    // both modes.
    n = std::snprintf(buf, sizeof buf, "AR%c%s%c%s%c%s%c%s%c%s%c%s%c%s%c%c%c%c", sep, p[0].c_str(), sep, p[1].c_str(),
                      sep, p[2].c_str(), sep, p[3].c_str(), sep, p[4].c_str(), sep, p[5].c_str(), sep, w.c_str(), sep,
                      style, sep, dir);
    break;
  case 256:
  case 512:
    gen__log_write_severity("ERROR", GEN_MSG("tav_info", 12082, "unsupported type conversion"));
    return INFO_ERR_INTERNAL;
  default:
    gen__log_write_severity("ERROR", GEN_MSG("tav_info", 12086, "unknown shape type"));
    return INFO_ERR_INTERNAL;
  }
  if (n <= 0) return INFO_ERR_OUTPUT;
  // snprintf returns the length it wanted, not what it stored. A text of 1100 characters is
  // appended as the 1023 that fit.
  line->append(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1);
  return 0;
}

// The centre (and without the tab flag the size) into line.
int shape_centre(const dml_act_meas_struc &m, std::string *line) {
  double c[2] = {0, 0}, first = 0, second = 0;
  GEN_TRY(dml__act_meas_shape_center(&m, c));
  std::string x, y;
  GEN_TRY(coord(gen__round_int_near(c[0]), 0, &x));
  GEN_TRY(coord(gen__round_int_near(c[1]), 1, &y));
  // The tab heading of the centre form has only X and Y columns, so the size is left out here.
  if (state.tab_flag) {
    *line += x + "\t" + y;
    return 0;
  }
  GEN_TRY(dml__act_meas_shape_size(&m, &first, &second, state.units));
  // The second extent wins when positive: 12 and 5 give 5, 12 and 0 give 12.
  double size = second > 0 ? second : first;
  char text[INFO_COORD_TEXT];
  // Small measurements (flag 128) give their size in the fine unit (mil, micron).
  if (m.flags & 128) GEN_TRY(dml__data_gen_pixels2str(size, state.units ? 1 : 0, 1, 1, text));
  else GEN_TRY(dml__data_gen_pixels2str(size, state.units, 0, 1, text));
  *line += x + " " + y + " " + text;
  return 0;
}

int info_meas_shape_str(const dml_act_meas_struc *m, std::string *line, int shape_mode) {
  GEN_CHECK(GEN_PTR_OK(m) && GEN_PTR_OK(line), INFO_ERR_INTERNAL);
  GEN_CHECK(shape_mode == 0 || shape_mode == CHK_MEAS_SHAPE_FEATURE, INFO_ERR_INTERNAL);
  size_t before = line->size();
  GEN_TRY(shape_mode == CHK_MEAS_SHAPE_FEATURE ? shape_whole(*m, line) : shape_centre(*m, line));
  // The helpers append to a line that already has text, so only its growth shows that a shape was
  // written.
  if (line->size() == before) return INFO_ERR_OUTPUT;
  return 0;
}

// Index 4 and above, like a negative one, gives 'O'.
char severity_letter(int s) {
  switch (s) {
  case 0: return 'R';
  case 1: return 'Y';
  case 2: return 'G';
  case 3: return 'B';
  default: return 'O';
  }
}

// Frees the compiled filter on the early error returns too.
struct regexp_holder {
  gen_regexp_struc *re = nullptr;
  ~regexp_holder() {
    if (re) gen__regexp_free(re);
  }
};

} // namespace

int info_meas_text_act(int ent_id, int udata, const info_options_struc *options, const char *path, FILE *fp,
                       const char *xml_param) {
  (void)udata;
  (void)path;
  GEN_CHECK(GEN_PTR_OK(fp), INFO_ERR_INTERNAL);
  info_chk_opts o;
  GEN_TRY(info_chk_parse_opts(options, CHK_OPT_CATEGORY | CHK_OPT_LAYER | CHK_OPT_MEAS, &o));
  int check = ent_id, action = 0;
  dml_act_struc *act = nullptr;
  GEN_TRY(info_chk_take(&check, o, INFO_ERR_ACTION, &action, &act));
  GEN_TRY(dml__act_get_action_info(check, action, -1, act->erf));

  // Category marks (by the XML filter when there is one) and layer marks.
  std::vector<char> cat_marks, layer_marks;
  regexp_holder filter;
  // The filter runs once per category here, so the measurement loop only looks up a mark. The XML
  // filter is consulted only when the category option is given, and then replaces its list.
  if (o.has_category) {
    GEN_TRY(info_get_xml_filter(xml_param, &filter.re));
    cat_marks.assign(static_cast<size_t>(act->num_cats), 0);
    for (int c = 0; c < act->num_cats; c++) {
      int match = 0;
      if (filter.re) GEN_TRY(gen__regexp_exec(filter.re, act->cats[c].name, &match));
      else match = info_chk_in_list(o.category.c_str(), act->cats[c].name);
      cat_marks[static_cast<size_t>(c)] = static_cast<char>(match != 0);
    }
  }
  if (o.has_layer) {
    layer_marks.assign(static_cast<size_t>(act->num_layers), 0);
    for (int l = 0; l < act->num_layers; l++)
      layer_marks[static_cast<size_t>(l)] = static_cast<char>(info_chk_in_list(o.layer.c_str(), act->layers[l].name));
  }

  bool web = state.output_method == INFO_WEB_REPORT;
  bool centre = gen__str_cmp_nc(o.coords.c_str(), "center") == 0;
  if (web) std::fprintf(fp, "<title>%s\n<tab_title>", state.report_entity);
  if (state.tab_flag)
    std::fputs(gen__nls_nlst(centre ? GEN_MSG("tav_info", 11534,
                                              "Category\tLayer\tMeas Value\tHeight\tUnits\tFrom Shape\tTo Shape\tX\tY\t"
                                              "Index\tSeverity\tRange Value\n")
                                    : GEN_MSG("tav_info", 11539,
                                              "Category\tLayer\tMeas Value\tHeight\tUnits\tFrom Shape\tTo Shape\tShape "
                                              "Type\tShape-Field1\tField2\tField3\tField4\tField5\tField6\tField7\t"
                                              "Field8\tField9\tIndex\tSeverity\tRange Value\n")),
               fp);

  const bool suppress = suppress_severity();
  // Guards the index into act->erfs; without a usable entry the measurements are shown with '?'.
  const bool have_erf = act->erf >= 0 && act->erf < act->num_erfs;
  const char sep = state.item_sep;
  std::string line, fields;
  for (int l = 0; l < act->num_layers; l++) {
    if (o.has_layer && !layer_marks[static_cast<size_t>(l)]) continue;
    const dml_act_layer_struc &ly = act->layers[l];
    for (int n = 0; n < ly.num_meas; n++) {
      const dml_act_meas_struc &m = ly.meas[n];
      // REF keeps measurements with flag 8, ALL keeps everything, and any other or missing state
      // drops those with flag 1. Flags of 9 pass REF and ALL but not the default.
      if (o.meas_status == "REF") {
        if (!(m.flags & 8)) continue;
      } else if (o.meas_status != "ALL") {
        if (m.flags & 1) continue;
      }
      // Must come before the index is used on cats and on cat_marks.
      GEN_CHECK(m.category < act->num_cats, INFO_ERR_INTERNAL);
      const dml_act_cat_struc &cat = act->cats[m.category];
      char letter = ' ';
      std::string range_value;
      // When suppressed, the letter stays blank, the range value empty, and the severity option
      // filters nothing.
      if (!suppress) {
        const dml_act_range_struc *g = nullptr;
        if (have_erf && cat.range >= 0 && cat.range < act->erfs[act->erf].num_ranges)
          g = &act->erfs[act->erf].ranges[cat.range];
        int s = -1;
        if (g) GEN_TRY(dml__act_severity_of_meas(&m, &cat, g, act, &s, state.units));
        if (g && g->num_values > 0 && s >= 0) {
          // A severity past the last value uses that value: with 3 values, 4 becomes 2, letter
          // 'G'.
          if (s > g->num_values - 1) s = g->num_values - 1;
          double v = g->values[s];
          int units = act->erfs[act->erf].units;
          // Converts by 25.4 and rounds to a whole number: 4 becomes 102, or 100 becomes 4. The
          // category offset is added afterwards and is not scaled.
          if (units == 1 && g->kind == 2) v = std::round(v * 25.4);
          else if (units == 1 && g->kind == 3) v = std::round(v / 25.4);
          char text[INFO_COORD_TEXT];
          GEN_TRY(dml__data_gen_pixels2str(cat.offset + v, state.units, 1, 1, text));
          range_value = text;
          letter = severity_letter(s);
          // The option is a set of letters: "RY" lets 'R' and 'Y' through.
          if (o.has_severity && o.severity.find(letter) == std::string::npos) continue;
        } else {
          // Without a range value the measurement shows '?' but is filtered as if it were 'G'.
          range_value = "?";
          letter = '?';
          if (o.has_severity && o.severity.find('G') == std::string::npos) continue;
        }
      }
      if (o.has_category && !cat_marks[m.category]) continue;

      // Text fields of the category.
      fields.clear();
      int features = 0;
      for (int f = 0; f < cat.num_fields; f++) {
        const dml_act_field_struc &fd = cat.fields[f];
        char *text = nullptr;
        if (fd.kind == DML_ACT_FIELD_TEXT) {
          GEN_TRY(dml__act_get_meas_text(check, action, 0, l, n, state.units, 1, state.tab_flag, &text));
        } else if (fd.kind == DML_ACT_FIELD_FEATURE) {
          GEN_TRY(dml__act_meas_f_name(&m, fd.shape, state.units, 0, &text, 0));
          if (o.component_mark && fd.shape >= 0 && fd.shape < m.num_descs && m.descs[fd.shape].comp == 1)
            fields += '*';
          features++;
        }
        if (text) fields += text;
        GEN_FREE(text);
        // Separates fields only; what follows the last one is added when the line is put together.
        if (f < cat.num_fields - 1) fields += sep;
      }
      // Fills the From Shape and To Shape columns: one feature field gets one "-", none gets two.
      if (state.tab_flag)
        for (int k = features; k < 2; k++) fields += "\t-";

      line.clear();
      if (web) line += "<tab_line>";
      if (state.output_method == INFO_TAB_DELIM) {
        line += std::string(cat.name) + "\t" + fields + "\t";
      } else if (web) {
        if (letter == '?' || letter == 'O') line += std::string(cat.name) + "\t" + fields + "\t";
        else line += std::string("<color ") + letter + ">" + cat.name + "\t" + fields + "\t";
      } else {
        line += std::string(cat.name) + " " + fields + " ";
      }
      GEN_TRY(info_meas_shape_str(&m, &line, centre ? 0 : CHK_MEAS_SHAPE_FEATURE));
      line += sep;
      // The position within the layer, counted from 1 before filtering, so printed numbers can
      // have gaps.
      line += std::to_string(n + 1);
      line += sep;
      line += letter;
      line += sep;
      line += range_value;
      line += '\n';
      if (std::fwrite(line.data(), 1, line.size(), fp) != line.size()) return INFO_ERR_OUTPUT;
    }
  }
  return 0;
}
