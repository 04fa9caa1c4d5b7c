// Check data types of the info utility: the check options, checklist loading,
// the action's attributes (CHK_ATTR), its fields (LAST_TIME, DURATION,
// NUM_ACT, TITLE, STATUS, ERF_MODEL), its report text, its ERF ranges and the
// display ids of its measurement layers. MEAS is in tav_info_chk_meas.cpp.
#include <cstring>
#include <string>
#include <vector>

#include "gen/gen.h"
#include "halvern/halvern.h"
#include "info/tav_info_chk.h"

namespace {

// Answers questions about one action of a checklist. A handler parses its options into
// info_chk_opts, then info_chk_take turns the action number, counted from 1, into an index, loads
// the checklist if necessary and fetches the action. Attributes and report text go through
// take_synced, which refuses an undone action and syncs the report first. Single fields return in
// an element slot and attributes as an allocated block, while report text, ranges and display ids
// are written straight to fp in the form set by state.output_method. Loading may change the check
// id, so handlers continue with their local copy of ent_id.
const char *const res_status[] = {"UNKNOWN", "UNDONE", "OUTDATE", "DONE", "ALARM", "ERROR"};
// Must equal the length of res_status; info_check_fields_act uses it as the bound before it
// indexes the list.
constexpr int num_res_status = 6;

// The word at the start of text (any case over the word's length); *value
// the rest after any run of blanks and '='.
bool word_at(const char *text, const char *word, const char **value) {
  // The text need not end after the word, so this is a test for a prefix: "action=3" leaves "3" as
  // the value. A new option word that begins with an existing one must be tested before it in
  // info_chk_parse_opts.
  size_t n = std::strlen(word);
  if (gen__str_strncasecmp(text, word, n) != 0) return false;
  const char *v = text + n;
  while (*v == ' ' || *v == '\t' || *v == '=') v++;
  *value = v;
  return true;
}

// Copies value cut to max characters (the length check logged first).
std::string cut(const char *value, size_t max) {
  std::string v = value;
  if (v.size() > max) {
    // The excess is logged but is no failure: a category of 600 characters goes on as its first
    // 499.
    gen__log_internal("strlen(value) <= max", __FILE__, __LINE__, INFO_ERR_INTERNAL);
    v.resize(max);
  }
  return v;
}

// Changes the letters a to z alone, so the result does not depend on the locale.
std::string upper(std::string s) {
  for (char &c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Logs the condition that a repeated option broke and returns the internal error, so callers can
// return its result directly.
int twice(const char *expr) { return gen__log_internal(expr, __FILE__, __LINE__, INFO_ERR_INTERNAL); }

} // namespace

int info_chk_parse_opts(const info_options_struc *options, int words, info_chk_opts *o) {
  GEN_CHECK(GEN_PTR_OK(options) && GEN_PTR_OK(o), INFO_ERR_INTERNAL);
  *o = info_chk_opts{};
  // The words mask says which options the data type knows. A word outside the mask falls through
  // the chain: with CHK_OPT_ATTRS it is taken as an attribute name, otherwise it is ignored.
  for (int i = 0; i < options->num; i++) {
    const char *t = options->text[i];
    const char *v = nullptr;
    if (word_at(t, "action", &v)) {
      if (o->num_actions++) return twice("action_num == -1");
      int n = 0, valid = 0;
      gen__str_get_int(v, &n, &valid);
      // Keeps a bad number as a code instead of failing here, since the caller chooses the status:
      // "3" gives index 2, "0" gives -3 and a text that is no number gives -2.
      o->action = !valid ? -2 : n < 1 ? -3 : n - 1;
    } else if ((words & CHK_OPT_CATEGORY) && word_at(t, "category", &v)) {
      // With CHK_OPT_ATTRS a second category is accepted and replaces the first; otherwise it is
      // an error.
      if (o->num_categories++ && !(words & CHK_OPT_ATTRS)) return twice("category_opt == -1");
      o->has_category = true;
      o->category = cut(v, 499);
    } else if ((words & CHK_OPT_LAYER) && word_at(t, "layer", &v)) {
      if (o->has_layer) return twice("layer_opt == -1");
      o->has_layer = true;
      o->layer = cut(v, 64);
    } else if ((words & CHK_OPT_MEAS) && word_at(t, "severity", &v)) {
      if (o->has_severity) return twice("severity_opt == -1");
      o->has_severity = true;
      o->severity = upper(cut(v, 64));
    } else if ((words & CHK_OPT_MEAS) && word_at(t, "coords", &v)) {
      if (o->has_coords) return twice("coords_opt == -1");
      o->has_coords = true;
      o->coords = cut(v, 64);
    } else if ((words & CHK_OPT_MEAS) && word_at(t, "component_mark", &v)) {
      if (o->component_mark) return twice("comp_mark_opt == -1");
      o->component_mark = true;
    } else if ((words & CHK_OPT_MEAS) && word_at(t, "meas_status", &v)) {
      if (o->has_meas_status) return twice("meas_status_opt == -1");
      o->has_meas_status = true;
      o->meas_status = upper(cut(v, 64));
    } else if (words & CHK_OPT_ATTRS) {
      // The text is kept whole, including any '=', because it is looked up as an attribute name.
      o->attrs.push_back(t);
    }
  }
  return 0;
}

int info_chk_action_num(const info_chk_opts &o, int below1, int *action) {
  // A number below 1 gets the status the caller passed in below1; other negative codes, such as -2
  // for a text that is no number, give INFO_ERR_ACTION.
  if (o.action == -3) return gen__log_internal("action_num > -1", __FILE__, __LINE__, below1);
  if (o.action < 0) return gen__log_internal("action_num != -1", __FILE__, __LINE__, INFO_ERR_ACTION);
  *action = o.action;
  return 0;
}

int info_chk_load(int *check) {
  int flags = 0;
  GEN_TRY(dml__act_chklist_get_read(*check, &flags));
  // Bit 2 of the flags tells that the checklist is already read, and the id stays as it is.
  if (flags & 2) return 0;
  char name[DML_NAME_LEN + 1] = "";
  int parent = -1;
  dml_prop_struc props[] = {{"name", name}, {"parent", &parent}};
  GEN_TRY(dml__data_getv(*check, props, 2));
  // The read receives check by address and may put another id there, so callers must use the id
  // they get back.
  GEN_TRY(tav__halvern_read_chk(parent, name, 1, check));
  return 0;
}

int info_chk_take(int *check, const info_chk_opts &o, int below1, int *action, dml_act_struc **act) {
  // The action number is checked first, so a bad one is refused without the cost of reading the
  // checklist.
  GEN_TRY(info_chk_action_num(o, below1, action));
  GEN_TRY(info_chk_load(check));
  GEN_TRY(dml__act_get_one(*check, *action, act));
  return 0;
}

int info_get_xml_filter(const char *xml_param, gen_regexp_struc **re) {
  *re = nullptr;
  if (!xml_param) return 0;
  // The parser gets a writable copy, so the caller's xml_param stays untouched.
  char *copy = gen__str_dup_fn(xml_param, __FILE__, __LINE__);
  if (!copy) return 2;
  char **values = nullptr;
  int count = 0;
  bool found = false;
  int s = info_xml_param_values(copy, "filter", &values, &count, ' ', &found);
  // Exactly one value makes a filter. With none or several, *re stays null and the caller treats
  // that as no filter.
  if (!s && count == 1) s = gen__regexp_comp(values[0], re);
  // The texts are freed before the status is examined, so a failed parse or compile leaks nothing.
  // The compiled expression passes to the caller, which frees it through regexp_holder.
  for (int i = 0; i < count; i++) GEN_FREE(values[i]);
  GEN_FREE(values);
  GEN_FREE(copy);
  if (s) return gen__log_status_check(s, __FILE__, __LINE__);
  return 0;
}

// Looks for name as a whole entry of a list separated by ';', with case significant. In "a;bc" the
// name "bc" matches because the end of the text follows it; in "abc" the name "ab" does not,
// because 'c' follows.
bool info_chk_in_list(const char *list, const char *name) {
  size_t n = std::strlen(name);
  for (const char *p = list; p; p = std::strchr(p, ';')) {
    if (*p == ';') p++;
    if (std::strncmp(p, name, n) == 0 && (p[n] == ';' || p[n] == '\0')) return true;
  }
  return false;
}

// ---- handlers ------------------------------------------------------------------------------
namespace {

int info_log_action_not_updatable(const dml_act_struc *act) {
  gen__log_write_severity("ERROR",
                          GEN_MSG("tav_info", 11148, "The report and the attributes of the action\n'%s'  cannot be updated"),
                          act->title);
  return 0;
}

// Loads, takes the action, refuses UNDONE with undone_code and syncs its report.
int take_synced(int *check, const info_chk_opts &o, int below1, int undone_code, int *action, dml_act_struc **act) {
  GEN_TRY(info_chk_take(check, o, below1, action, act));
  // Comes before the sync, so no report is synced for an action that has not run. The caller picks
  // the status: attributes give an internal error, the report text gives INFO_ERR_ACTION.
  if ((*act)->res._stat32 == DML_ACT_STATUS_UNDONE)
    return gen__log_internal("act->res._stat32 != 1", __FILE__, __LINE__, undone_code);
  int synced = 0;
  GEN_TRY(dml__act_sync_report(*check, *action, &synced));
  // A report that could not be synced is only logged, and the request answers with what the action
  // holds.
  if (!synced) info_log_action_not_updatable(*act);
  return 0;
}

int put(param_str *e, int slot, const char *text) { return info_pool_add_str(&e->slot[slot], text); }

// One CHK_ATTR element: an attribute of the check's action.
struct chk_attr_elem {
  // Borrowed texts that belong to the action or to the parsed options; they must outlive the
  // info_put_params call.
  const char *name, *value, *exists;
};

// Fills the selected parameters of one CHK_ATTR element.
int attr_element(param_def *params, param_str *e, const char *name, const char *value, const char *exists) {
  const chk_attr_elem elem{name, value, exists};
  return info_put_params(params, &elem, e);
}

struct regexp_holder {
  gen_regexp_struc *re = nullptr;
  ~regexp_holder() {
    if (re) gen__regexp_free(re);
  }
};

// The tab title is written without a line end of its own, so the callers' column heads bring
// theirs.
void write_web_title(FILE *fp, const char *tab_title) {
  std::fprintf(fp, "<title>%s\n", state.report_entity);
  if (tab_title) std::fprintf(fp, "<tab_title>%s", tab_title);
}

} // namespace

param_def check_attr_params[] = {INFO_PARAM("name", chk_attr_elem, e.name), INFO_PARAM("val", chk_attr_elem, e.value),
                                 INFO_PARAM("exists", chk_attr_elem, e.exists), INFO_PARAM_END};

INFO_LIST_FN(info_chk_attr_list_act) {
  (void)udata;
  (void)path;
  GEN_CHECK(GEN_PTR_OK(elements) && GEN_PTR_OK(count) && GEN_PTR_OK(params), INFO_ERR_INTERNAL);
  *elements = nullptr;
  *count = 0;
  info_chk_opts o;
  GEN_TRY(info_chk_parse_opts(options, CHK_OPT_CATEGORY | CHK_OPT_ATTRS, &o));
  int check = ent_id, action = 0;
  dml_act_struc *act = nullptr;
  GEN_TRY(take_synced(&check, o, INFO_ERR_ACTION, INFO_ERR_INTERNAL, &action, &act));
  // Watches the caller's pointer from before the allocation, so the block is released if a later
  // step fails; keep is set at the end.
  info_block_holder hold{elements};
  // Without named attributes the action's own list is answered, subject to the filter. With names
  // there is one element for each name in the order of the request, and the filter is not
  // consulted.
  if (o.attrs.empty()) {
    regexp_holder filter;
    GEN_TRY(info_get_xml_filter(xml_param, &filter.re));
    std::vector<int> listed;
    for (int i = 0; i < act->num_attrs; i++) {
      const dml_act_attr_struc &a = act->attrs[i];
      // Names that start with a dot are left out of the general list, but they can still be asked
      // for by name.
      if (a.name[0] == '.') continue;
      if (filter.re) {
        int match = 0;
        GEN_TRY(gen__regexp_exec(filter.re, a.name, &match));
        if (!match) continue;
      }
      // Indexes are collected first because the block needs its final size when it is allocated.
      listed.push_back(i);
    }
    if (listed.empty()) return 0;
    *elements = info_alloc_elements(static_cast<int>(listed.size()));
    GEN_CHECK(*elements != nullptr, INFO_ERR_MEMORY);
    for (size_t i = 0; i < listed.size(); i++) {
      const dml_act_attr_struc &a = act->attrs[listed[i]];
      GEN_TRY(attr_element(params, &(*elements)[i], a.name, a.value, "yes"));
    }
    *count = static_cast<int>(listed.size());
  } else {
    *elements = info_alloc_elements(static_cast<int>(o.attrs.size()));
    GEN_CHECK(*elements != nullptr, INFO_ERR_MEMORY);
    for (size_t i = 0; i < o.attrs.size(); i++) {
      const char *value = nullptr;
      GEN_TRY(dml__act_get_attr(check, action, 0, o.attrs[i].c_str(), &value));
      // A null value means that the action lacks the attribute. It is answered with an empty value
      // and "no" in exists, so the number of elements matches the number of names.
      GEN_TRY(attr_element(params, &(*elements)[i], o.attrs[i].c_str(), value ? value : "", value ? "yes" : "no"));
    }
    *count = static_cast<int>(o.attrs.size());
  }
  hold.keep = true;
  return 0;
}

INFO_ACT_FN(info_check_fields_act) {
  (void)index;
  (void)params;
  (void)path;
  GEN_CHECK(GEN_PTR_OK(element), INFO_ERR_INTERNAL);
  info_chk_opts o;
  GEN_TRY(info_chk_parse_opts(options, 0, &o));
  int check = ent_id;
  char text[128] = "";
  // The number of actions belongs to the whole checklist, so it is answered before info_chk_take,
  // which would demand an action number.
  if (udata == 2) {
    GEN_TRY(info_chk_load(&check));
    int n = 0;
    GEN_TRY(dml__act_get_info(check, &n, 0));
    std::snprintf(text, sizeof text, "%d", n);
    return put(element, 0, text);
  }
  int action = 0;
  dml_act_struc *act = nullptr;
  GEN_TRY(info_chk_take(&check, o, INFO_ERR_ACTION, &action, &act));
  switch (udata) {
  case 0: {
    // An undone action has no result time to show, so it is refused instead of giving a
    // meaningless date.
    if (act->res._stat32 == DML_ACT_STATUS_UNDONE)
      return gen__log_internal("act->res._stat32 != 1", __FILE__, __LINE__, INFO_ERR_ACTION);
    // The date is held in its own string before the time is formatted, so the second call cannot
    // disturb it.
    std::string date = gen__str_conv_date(act->res.time, 3, state.info_y2k);
    std::snprintf(text, sizeof text, "%s %s", date.c_str(), gen__str_conv_time(act->res.time, 1));
    break;
  }
  case 1:
    if (act->res._stat32 == DML_ACT_STATUS_UNDONE)
      return gen__log_internal("act->res._stat32 != 1", __FILE__, __LINE__, INFO_ERR_INTERNAL);
    std::snprintf(text, sizeof text, "%d", act->res.duration);
    break;
  case 3:
    // The title is read up to 99 characters and may lack a terminator; the buffer was zeroed at
    // its definition, so the copy is terminated in any case.
    std::memcpy(text, act->title, strnlen(act->title, 99));
    break;
  case 4:
    GEN_CHECK(act->res._stat32 < num_res_status, INFO_ERR_INTERNAL);
    std::snprintf(text, sizeof text, "%s", res_status[act->res._stat32]);
    break;
  case 5:
    // An action without a valid model index gives an empty text with success, not an error.
    if (act->erf >= 0 && act->erf < act->num_erfs)
      std::snprintf(text, sizeof text, "%s", act->erfs[act->erf].name);   // names hold at most 64
    break;
  default:
    return gen__log_internal("udata & 0", __FILE__, __LINE__, INFO_ERR_INTERNAL);
  }
  return put(element, 0, text);
}

int info_check_report_text_act(int ent_id, int udata, const info_options_struc *options, const char *path, FILE *fp,
                               const char *xml_param) {
  (void)udata;
  (void)path;
  (void)xml_param;
  info_chk_opts o;
  GEN_TRY(info_chk_parse_opts(options, 0, &o));
  int check = ent_id, action = 0;
  dml_act_struc *act = nullptr;
  // The two status codes are the other way round than in info_chk_attr_list_act: here an action
  // number below 1 gives the internal error and an undone action INFO_ERR_ACTION.
  GEN_TRY(take_synced(&check, o, INFO_ERR_INTERNAL, INFO_ERR_ACTION, &action, &act));
  if (state.output_method == INFO_WEB_REPORT) std::fprintf(fp, "<text>%s</text>", act->report ? act->report : "");
  else std::fprintf(fp, "%s", act->report ? act->report : "");
  return 0;
}

int info_erf_text_act(int ent_id, int udata, const info_options_struc *options, const char *path, FILE *fp,
                      const char *xml_param) {
  (void)udata;
  (void)path;
  (void)xml_param;
  info_chk_opts o;
  GEN_TRY(info_chk_parse_opts(options, CHK_OPT_CATEGORY, &o));
  int check = ent_id, action = 0;
  dml_act_struc *act = nullptr;
  GEN_TRY(info_chk_take(&check, o, INFO_ERR_ACTION, &action, &act));
  bool web = state.output_method == INFO_WEB_REPORT;
  // Written before the model is checked, so a web report has its title and column heads even if no
  // ranges follow.
  if (web) write_web_title(fp, "Name\tRanges\n");
  if (act->erf < 0 || act->erf >= act->num_erfs) return 0;
  // The action is passed as both arguments, so the ranges are corrected in place; this has to
  // happen before they are read below.
  GEN_TRY(dml__act_correct_ranges(act, act, act->erf));
  const dml_act_erf_struc &model = act->erfs[act->erf];
  std::string line;
  for (int r = 0; r < model.num_ranges; r++) {
    const dml_act_range_struc &g = model.ranges[r];
    std::string name = g.name;
    if (o.has_category) {
      size_t colon = name.find(':');
      // The category is compared with the part after the first colon, or with the whole name if it
      // has none: "a:via" is listed for the category "via;pad". Longer keys are compared by their
      // first 64 characters.
      std::string key = colon == std::string::npos ? name : name.substr(colon + 1);
      if (key.size() > 64) key.resize(64);
      if (!info_chk_in_list(o.category.c_str(), key.c_str())) continue;
      size_t semi = name.find(';');
      if (semi != std::string::npos) name.resize(semi);
    }
    int units = state.units;
    // Ranges of kind 2 ignore the request's units. Flag 0 takes the units of the model, another
    // flag the opposite: model units 1 with flag 1 give 0.
    if (g.kind == 2) units = g.flag == 0 ? model.units : (model.units == 1 ? 0 : 1);
    line.clear();
    if (web) line += "<tab_line>";
    line += name;
    for (int v = 0; v < g.num_values; v++) {
      char text[INFO_COORD_TEXT];
      GEN_TRY(dml__data_pixels2str(g.values[v], units, 1, 1, text));
      // The separator goes before each value, so the name forms the first column and the line has
      // no trailing separator.
      line += state.item_sep;
      line += text;
    }
    line += '\n';
    std::fputs(line.c_str(), fp);
  }
  return 0;
}

int info_meas_disp_id_text_act(int ent_id, int udata, const info_options_struc *options, const char *path, FILE *fp,
                               const char *xml_param) {
  (void)udata;
  (void)path;
  (void)xml_param;
  info_chk_opts o;
  GEN_TRY(info_chk_parse_opts(options, CHK_OPT_LAYER, &o));
  int check = ent_id, action = 0;
  dml_act_struc *act = nullptr;
  GEN_TRY(info_chk_take(&check, o, INFO_ERR_ACTION, &action, &act));
  const char *head = "Measurement Layer\tNumbering\tLayer1\tLayer2\tLayer3\tLayer4\n";
  // Only these two methods get column heads; the others receive bare rows.
  if (state.output_method == INFO_TAB_DELIM) std::fputs(head, fp);
  else if (state.output_method == INFO_WEB_REPORT) write_web_title(fp, head);
  char sep = state.item_sep;
  for (int l = 0; l < act->num_layers; l++) {
    const dml_act_layer_struc &ly = act->layers[l];
    // The layer option may name several layers separated by ';', and each must match in full.
    if (o.has_layer && !info_chk_in_list(o.layer.c_str(), ly.name)) continue;
    for (int d = 0; d < ly.num_disp_ids; d++) {
      const dml_act_disp_id_struc &e = ly.disp_ids[d];
      if (state.output_method == INFO_WEB_REPORT) std::fputs("<tab_line>", fp);
      // The printed number starts at 1 again for each layer, so the first entry d = 0 appears as
      // 1.
      std::fprintf(fp, "%s%c%d%c%s%c%s%c%s%c%s\n", ly.name, sep, d + 1, sep, e.names[0], sep, e.names[1], sep,
                   e.names[2], sep, e.names[3]);
    }
  }
  return 0;
}
