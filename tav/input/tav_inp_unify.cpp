// Number-format unification at the end of identification: the files of one
// format in one folder take one parameter set, the one covering the greatest
// weight of data (always for NC formats, else when it holds 60 percent).
// Entries fixed by "caminput.map" keep the parameter file's values.
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "axy/axy.h"
#include "gen/gen.h"
#include "input/tav_inp_int.h"

namespace {

int inp_internal(const char *expr, int line) { return gen__log_internal(expr, __FILE__, line, INP_ERR_INTERNAL); }

// One distinct parameter set with the weight of its entries.
struct param_set {
  int64_t weight = 0;
  tav_axy_struc axy;
};

bool same_params(const tav_axy_struc &a, const tav_axy_struc &b) {
  if (a.units != b.units || a.coord != b.coord || a.sep != b.sep || a.char_fmt != b.char_fmt) return false;
  if ((a.decimal != 0) != (b.decimal != 0)) return false;
  if (a.decimal) return true;
  return a.zeroes == b.zeroes && a.nf[0] == b.nf[0] && a.nf[1] == b.nf[1];
}

bool takes_part(const tav_inp_struc &e, int format) {
  return e.user.identify && e.user.format == format && !e.map_fixed;
}

// Unifies the entries at idx (all of format, in one folder, in list order).
int unify_group(tav_inp_struc *inp, const std::vector<int> &idx, int format, int nc) {
  std::vector<param_set> sets;
  int64_t total = 0, best = 0;
  int leader = -1;
  for (int i : idx) {
    const tav_inp_struc &e = inp[i];
    int64_t weight = 0;
    GEN_TRY(tav__axy_block_num(e.lib.file_size, e.lib.axy.coord == 0 ? 1 : 0, 0, &weight));
    param_set *set = nullptr;
    for (param_set &s : sets)
      if (same_params(s.axy, e.lib.axy)) set = &s;
    if (!set) {
      sets.push_back({0, e.lib.axy});
      set = &sets.back();
    }
    set->weight += weight;
    if (set->weight > best) {
      best = set->weight;
      leader = i;
    }
    total += weight;
  }
  if (total == 0) return 0;
  if (leader < 0) return inp_internal("max_index >= 0", __LINE__);
  if (!nc && static_cast<double>(best) / static_cast<double>(total) * 100.0 < 60.0) return 0;

  const tav_inp_struc &lead = inp[leader];
  const tav_axy_struc la = lead.lib.axy;
  int slot = inp_nc_slot(format);
  int lead_tool_units = slot >= 0 ? lead.u.nc.slot[slot].units : 0;
  bool accept = false;
  for (int i : idx) {
    tav_inp_struc &e = inp[i];
    const tav_axy_struc &a = e.lib.axy;
    bool check = false;
    if (la.decimal) {
      if (a.decimal) accept = check = true;
    } else if (!a.decimal) {
      if (la.zeroes == 0) {
        if (a.zeroes == 0) accept = check = true;
        else check = accept;
      } else if (la.zeroes == 1 || la.zeroes == 2) {
        if (a.zeroes == la.zeroes || a.zeroes == 0) accept = check = true;
        else check = accept;
      } else {
        return inp_internal("0", __LINE__);
      }
    }
    if (!check) continue;
    // What the file states of its own format it keeps; the rest follows
    // the leader. Digits that the file states go with the zero omission
    // its own coordinates show.
    tav_axy_struc to = a;
    if (!(a.stated & (TAV_AXY_STATED_ZEROES | TAV_AXY_STATED_DIGITS))) to.zeroes = la.zeroes;
    if (!(a.stated & TAV_AXY_STATED_UNITS)) to.units = la.units;
    if (!(a.stated & TAV_AXY_STATED_DIGITS)) {
      to.nf[0] = la.nf[0];
      to.nf[1] = la.nf[1];
      to.decimal = la.decimal;
    }
    to.coord = la.coord;
    to.sep = la.sep;
    bool same = to.units == a.units && to.coord == a.coord && to.sep == a.sep && to.decimal == a.decimal &&
                (to.decimal || (to.zeroes == a.zeroes && to.nf[0] == a.nf[0] && to.nf[1] == a.nf[1]));
    if (!same) {
      e.altered |= 1;
      gen__log_write_severity("WARNING",
                              "@$@#tav_inp@$@#GENERAL@$@#3820@$@#Parameters of this file %s were altered to match the "
                              "same formats files. %s instead of %s\n",
                              e.lib.path, inp_axy_text(to).c_str(), inp_axy_text(a).c_str());
    }
    e.lib.axy = to;
    if (nc && slot >= 0 && format != TAV_FORMAT_ATI) e.u.nc.slot[slot].units = lead_tool_units;
  }
  return 0;
}

// The formats that take part, in table order, with their rows' nc flags.
struct unify_row {
  int format;
  int nc;
};
std::vector<unify_row> unify_rows() {
  std::vector<unify_row> rows;
  for (const tav_fmt_act_struc *table : tav_inp_fmt_tables)
    for (const tav_fmt_act_struc *r = table; r->format != -1; r++)
      if (r->unify) rows.push_back({r->format, r->nc});
  return rows;
}

} // namespace

int inp_list_entry_dirs(const tav_inp_struc *inp, int num_inp, char ***list_p, int *num_list_p) {
  GEN_CHECK(GEN_PTR_OK(list_p) && GEN_PTR_OK(num_list_p) && num_inp >= 0 && (num_inp == 0 || GEN_PTR_OK(inp)),
            INP_ERR_INTERNAL);
  *list_p = nullptr;
  *num_list_p = 0;
  int n = 0;
  for (int i = 0; i < num_inp; i++) n += inp[i].lib.is_dir ? 1 : 0;
  if (n == 0) return 0;
  auto **list = static_cast<char **>(gen__mem_calloc(n, sizeof(char *), 1, __FILE__, __LINE__));
  if (!list) return inp_internal("(list) != ((void *)0)", __LINE__);
  int k = 0;
  for (int i = 0; i < num_inp; i++) {
    if (!inp[i].lib.is_dir) continue;
    list[k] = gen__str_dup_fn(inp[i].lib.path, __FILE__, __LINE__);
    if (!list[k]) {
      gen__str_list_text_free(list, k);
      return inp_internal("(list[k]) != ((void *)0)", __LINE__);
    }
    k++;
  }
  *list_p = list;
  *num_list_p = n;
  return 0;
}

int inp_unify_dir_params(tav_inp_struc *inp, int num_inp, int format, const char *dir, int nc) {
  GEN_CHECK(GEN_PTR_OK(dir) && num_inp >= 0 && (num_inp == 0 || GEN_PTR_OK(inp)), INP_ERR_INTERNAL);
  std::vector<int> idx;
  char parent[TAV_INP_PATH_LEN + 1];
  for (int i = 0; i < num_inp; i++) {
    if (!takes_part(inp[i], format)) continue;
    int has_parent = 0;
    GEN_TRY(inp_get_parent_dir(inp[i].lib.path, parent, &has_parent));
    if (has_parent && std::strcmp(parent, dir) == 0) idx.push_back(i);
  }
  return unify_group(inp, idx, format, nc);
}

int inp_unify_params(tav_inp_struc *inp, int num_inp) {
  GEN_CHECK(num_inp >= 0 && (num_inp == 0 || GEN_PTR_OK(inp)), INP_ERR_INTERNAL);
  const char *debug = gen__cfg_getenv("AXY_UNIFY_DEBUG");
  if (debug && std::strcmp(debug, "1") == 0) return 0;
  char **dirs = nullptr;
  int num_dirs = 0;
  GEN_TRY(inp_list_entry_dirs(inp, num_inp, &dirs, &num_dirs));
  struct dirs_guard {
    char **d;
    int n;
    ~dirs_guard() { gen__str_list_text_free(d, n); }
  } guard{dirs, num_dirs};

  // One pass groups the entries that take part by parent folder and format.
  std::unordered_map<std::string, int> dir_index;
  for (int d = 0; d < num_dirs; d++) dir_index.emplace(dirs[d], d);
  std::vector<unify_row> rows = unify_rows();
  std::unordered_map<int, int> row_of;
  for (size_t r = 0; r < rows.size(); r++) row_of.emplace(rows[r].format, static_cast<int>(r));
  std::unordered_map<int64_t, std::vector<int>> groups;   // dir * rows + row -> entries
  char parent[TAV_INP_PATH_LEN + 1];
  for (int i = 0; i < num_inp; i++) {
    const tav_inp_struc &e = inp[i];
    if (!e.user.identify || e.map_fixed) continue;
    auto row = row_of.find(e.user.format);
    if (row == row_of.end()) continue;
    int has_parent = 0;
    GEN_TRY(inp_get_parent_dir(e.lib.path, parent, &has_parent));
    if (!has_parent) continue;
    auto d = dir_index.find(parent);
    if (d == dir_index.end()) continue;
    groups[static_cast<int64_t>(d->second) * static_cast<int64_t>(rows.size()) + row->second].push_back(i);
  }
  // Folders in list order, formats in table order, as the warnings read.
  for (int d = 0; d < num_dirs; d++)
    for (size_t r = 0; r < rows.size(); r++) {
      auto g = groups.find(static_cast<int64_t>(d) * static_cast<int64_t>(rows.size()) + static_cast<int64_t>(r));
      if (g != groups.end()) GEN_TRY(unify_group(inp, g->second, rows[r].format, rows[r].nc));
    }
  return 0;
}
