// Wheel assignment after identification: aperture wheels of Gerber, Pentax
// and Mutoh entries and tools wheels of NC entries, by name, by folder and by
// D-code count, falling back to the job's only wheel; and the export that
// tries one entry as a wheel file. Loading wheel files is tav_iwhl.cpp.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dml/dml.h"
#include "gen/gen.h"
#include "input/tav_inp_int.h"

namespace {

int inp_internal(const char *expr, int line) { return gen__log_internal(expr, __FILE__, line, INP_ERR_INTERNAL); }

struct name_parts {
  std::string name, stem, ext;
  bool has_ext = false;
};

name_parts parts_of(const char *path) {
  name_parts p;
  p.name = inp_file_name(path);
  size_t dot = p.name.find('.');
  p.stem = p.name.substr(0, dot);
  if (dot != std::string::npos) {
    p.ext = p.name.substr(dot + 1);
    p.has_ext = true;
  }
  return p;
}

std::string parent_of(const char *path, bool *has) {
  char parent[TAV_INP_PATH_LEN + 1];
  int has_parent = 0;
  if (inp_get_parent_dir(path, parent, &has_parent) != 0) has_parent = 0;
  *has = has_parent != 0;
  return has_parent ? std::string(parent) : std::string();
}

// The wheels of one kind (0 aperture, 1 tools) that the list loaded, with
// what the assignment asks of each, and maps from stems and extensions to
// them (indices in list order).
struct wheel_set {
  struct wheel {
    int whlid;
    std::string parent;
    int dcodes;
  };
  std::vector<wheel> wheels;
  std::map<std::string, std::vector<int>> by_stem, by_ext;
  int best_all = -1;                        // first wheel with the most D-codes
  std::map<std::string, int> best_in_dir;   // the same per folder
};

int wheel_type_of(int whlid, int *type) {
  GEN_TRY(dml__whl_get_type(whlid, type));
  if (!(*type >= 0 && *type <= 1)) return inp_internal("whl_type >= 0 && whl_type <= 1", __LINE__);
  return 0;
}

bool is_loaded_wheel(const tav_inp_struc &e) {
  return e.user.identify && !e.map_fixed && e.user.format == TAV_FORMAT_WHEEL && e.u.wheel.whlid != -1;
}

int build_wheel_set(const tav_inp_struc *inp, int num_inp, int kind, wheel_set *ws) {
  for (int i = 0; i < num_inp; i++) {
    const tav_inp_struc &w = inp[i];
    if (!is_loaded_wheel(w)) continue;
    int type = 0;
    GEN_TRY(wheel_type_of(w.u.wheel.whlid, &type));
    if (type != kind) continue;
    int n = 0;
    GEN_TRY(dml__whl_num_dcodes(w.u.wheel.whlid, &n));
    bool has = false;
    std::string parent = parent_of(w.lib.path, &has);
    int idx = static_cast<int>(ws->wheels.size());
    ws->wheels.push_back({w.u.wheel.whlid, parent, n});
    name_parts p = parts_of(w.lib.path);
    ws->by_stem[p.stem].push_back(idx);
    ws->by_ext[p.ext].push_back(idx);
    if (ws->best_all == -1 || n > ws->wheels[ws->best_all].dcodes) ws->best_all = idx;
    auto it = ws->best_in_dir.find(parent);
    if (it == ws->best_in_dir.end()) ws->best_in_dir[parent] = idx;
    else if (n > ws->wheels[it->second].dcodes) it->second = idx;
  }
  return 0;
}

// The job's only wheel when it is of kind, else -1.
int job_only_wheel(int jobid, int kind, int *whlid) {
  *whlid = -1;
  std::vector<int> children = dml__ent_children(jobid);
  int found = -1, count = 0;
  for (int c : children) {
    // Wheels of this database carry no "temporary" mark: every one counts.
    if (!dml_id_ok(c, DML_ENT_TYPE_WHL)) continue;
    count++;
    found = c;
  }
  if (count != 1) return 0;
  int type = 0;
  GEN_TRY(wheel_type_of(found, &type));
  if (type == kind) *whlid = found;
  return 0;
}

// The wheel matched by exactly one wheel through map[key], or -1.
int single_match(const std::map<std::string, std::vector<int>> &map, const std::string &key, const wheel_set &ws) {
  auto it = map.find(key);
  return it != map.end() && it->second.size() == 1 ? ws.wheels[it->second[0]].whlid : -1;
}

// The wheel of entry e from the set, or -1; pair_pos is e's position in the
// Gerber name list and pair_whl the wheel at that position of the wheel name
// list (-1 each when no pairing applies); pairing is only for aperture wheels.
int choose_wheel(const tav_inp_struc &e, const wheel_set &ws, const std::string &parent, bool pairing,
                 bool lists_differ, int pair_whl) {
  name_parts p = parts_of(e.lib.path);
  int w = single_match(ws.by_stem, p.stem, ws);
  if (w == -1) w = single_match(ws.by_ext, p.stem, ws);
  if (w == -1 && p.has_ext) w = single_match(ws.by_stem, p.ext, ws);
  if (w == -1 && p.has_ext) w = single_match(ws.by_ext, p.ext, ws);
  if (w != -1) return w;
  auto dir = ws.best_in_dir.find(parent);
  int fallback = ws.wheels[dir != ws.best_in_dir.end() ? dir->second : ws.best_all].whlid;
  if (!pairing || lists_differ || pair_whl == -1) return fallback;
  return pair_whl;
}

struct name_ref_less {
  bool operator()(const inp_name_ref_struc &a, const inp_name_ref_struc &b) const {
    return gen__str_strcmp(a.name, b.name) < 0;
  }
};

} // namespace

void inp_free_wheel_name_lists(inp_name_ref_struc *gbr, int gbr_num, inp_name_ref_struc *whl, int whl_num) {
  for (int i = 0; gbr && i < gbr_num; i++) gen__mem_free(gbr[i].name, 1, __FILE__, __LINE__);
  for (int i = 0; whl && i < whl_num; i++) gen__mem_free(whl[i].name, 1, __FILE__, __LINE__);
  gen__mem_free(gbr, 1, __FILE__, __LINE__);
  gen__mem_free(whl, 1, __FILE__, __LINE__);
}

int inp_build_wheel_name_lists(int, const tav_inp_struc *inp, int num_inp, inp_name_ref_struc **gbr_names_p,
                               inp_name_ref_struc **whl_names_p, int *gbr_num_p, int *whls_num_p) {
  GEN_CHECK(GEN_PTR_OK(gbr_names_p) && GEN_PTR_OK(whl_names_p) && GEN_PTR_OK(gbr_num_p) && GEN_PTR_OK(whls_num_p),
            INP_ERR_INTERNAL);
  *gbr_names_p = *whl_names_p = nullptr;
  *gbr_num_p = *whls_num_p = 0;
  if (num_inp < 1) return 0;
  auto *gbr = static_cast<inp_name_ref_struc *>(gen__mem_calloc(num_inp, sizeof(inp_name_ref_struc), 1, __FILE__, __LINE__));
  auto *whl = static_cast<inp_name_ref_struc *>(gen__mem_calloc(num_inp, sizeof(inp_name_ref_struc), 1, __FILE__, __LINE__));
  if (!gbr || !whl) {
    gen__mem_free(gbr, 1, __FILE__, __LINE__);
    gen__mem_free(whl, 1, __FILE__, __LINE__);
    return inp_internal("((ullong)(_new_buf) > 1000)", __LINE__);
  }
  int ng = 0, nw = 0, s = 0;
  for (int i = 0; i < num_inp && s == 0; i++) {
    const tav_inp_struc &e = inp[i];
    if (!e.user.identify || e.map_fixed) continue;
    bool is_gbr = e.user.format == TAV_FORMAT_GERBER || e.user.format == TAV_FORMAT_PENTAX;
    bool is_whl = false;
    if (is_loaded_wheel(e)) {
      int type = 0;
      s = wheel_type_of(e.u.wheel.whlid, &type);
      is_whl = s == 0 && type == 0;
    }
    if (!is_gbr && !is_whl) continue;
    const char *name = inp_file_name(e.lib.path);
    if (!*name) {
      s = inp_internal("*ptr != '\\0'", __LINE__);
      break;
    }
    inp_name_ref_struc &r = is_gbr ? gbr[ng++] : whl[nw++];
    r.name = gen__str_dup_fn(name, __FILE__, __LINE__);
    r.entry = i;
  }
  if (s) {
    inp_free_wheel_name_lists(gbr, ng, whl, nw);
    return gen__log_status_check(s, __FILE__, __LINE__);
  }
  std::stable_sort(gbr, gbr + ng, name_ref_less());
  std::stable_sort(whl, whl + nw, name_ref_less());
  *gbr_names_p = gbr;
  *whl_names_p = whl;
  *gbr_num_p = ng;
  *whls_num_p = nw;
  return 0;
}

// Assigns aperture wheels (to Gerber, Pentax, Mutoh entries) and then tools
// wheels (to NC entries); with skip_map_fixed entries fixed by the parameter
// file keep what they have.
int inp_assign_wheels_list(int jobid, tav_inp_struc *inp, int num_inp, bool skip_map_fixed) {
  GEN_CHECK(num_inp >= 0 && (num_inp == 0 || GEN_PTR_OK(inp)), INP_ERR_INTERNAL);
  if (num_inp == 0) return 0;
  inp_name_ref_struc *gbr = nullptr, *whl = nullptr;
  int ng = 0, nw = 0;
  GEN_TRY(inp_build_wheel_name_lists(jobid, inp, num_inp, &gbr, &whl, &ng, &nw));
  struct lists_guard {
    inp_name_ref_struc *&g, *&w;
    int &ng, &nw;
    ~lists_guard() { inp_free_wheel_name_lists(g, ng, w, nw); }
  } guard{gbr, whl, ng, nw};

  for (int kind = 0; kind <= 1; kind++) {
    wheel_set ws;
    GEN_TRY(build_wheel_set(inp, num_inp, kind, &ws));
    int only = -1;
    bool only_known = false;
    // Position of each Gerber entry in the sorted Gerber name list.
    std::map<int, int> gbr_pos;
    if (kind == 0)
      for (int k = 0; k < ng; k++) gbr_pos[gbr[k].entry] = k;
    for (int i = 0; i < num_inp; i++) {
      tav_inp_struc &e = inp[i];
      if (!e.user.identify || (skip_map_fixed && e.map_fixed)) continue;
      int f = e.user.format;
      int slot = -1;
      if (kind == 0 && !tav_format_needs_wheel(f)) continue;
      if (kind == 1) {
        if (!tav_format_is_nc(f)) continue;
        slot = inp_nc_slot(f);
        if (slot < 0) return inp_internal("inp->user.format != inp->user.format", __LINE__);
      }
      bool has = false;
      std::string parent = parent_of(e.lib.path, &has);
      if (!has) continue;
      int chosen = -1;
      if (!ws.wheels.empty()) {
        int pair_whl = -1;
        auto pos = gbr_pos.find(i);
        if (pos != gbr_pos.end() && pos->second < nw) pair_whl = inp[whl[pos->second].entry].u.wheel.whlid;
        // A Mutoh entry is no member of the Gerber name list: it takes the fallback.
        chosen = choose_wheel(e, ws, parent, kind == 0, ng != nw, pair_whl);
      } else {
        if (!only_known) GEN_TRY(job_only_wheel(jobid, kind, &only));
        only_known = true;
        chosen = only;
      }
      if (kind == 0) e.whlid = chosen;
      else {
        e.whlid = -1;
        e.u.nc.slot[slot].whlid = chosen;
      }
    }
  }
  return 0;
}

int inp_assign_wheels(int jobid, tav_inp_struc *inp, int num_inp) {
  return inp_assign_wheels_list(jobid, inp, num_inp, true);
}

int inp_forget_wheel_templates(void) { return iwhl_forget_templates(); }

extern "C" int tav__inp_identify_whl(int jobid, tav_inp_struc *inp, tav_inp_cb cb, void *user, int *break_p) try {
  if (!(GEN_PTR_OK(inp) && GEN_PTR_OK(break_p)))
    return inp_internal("((ullong)(inp) > 1000) && ((ullong)(break_p) > 1000)", __LINE__);
  *break_p = 0;
  if (!gen__cfg_getenv("HALVERN_REMEMBER_WHLTEMPS")) GEN_TRY(iwhl_forget_templates());
  tav_inp_struc copy = *inp;
  copy.user.identify = 0;
  int identified = 0;
  int s = inp_try_format_table(jobid, &copy, 1, 0, tav_inp_whl_fmt_acts, 0, 0, &identified);
  if (cb && cb(&copy, user) != 0) inp_internal("_s == 0", __LINE__);
  if (s) return gen__log_status_check(s, __FILE__, __LINE__);
  *inp = copy;
  return 0;
} GEN_CATCH(INP_ERR_INTERNAL, INP_ERR_INTERNAL)
