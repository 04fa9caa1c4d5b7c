// The identify and translate summaries: C-shell variable files that scripts
// source ("set giPATH = ( ... )", one value per entry), built as a list of
// named variables and written in one go, names and values padded to the
// longest of the file. Every value that is not a plain word is quoted so
// that sourcing the file runs nothing and gives every value back whole.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dml/dml.h"
#include "gen/gen.h"
#include "input/tav_inp_int.h"

namespace {

constexpr size_t kMaxValue = 999;   // longer values are cut (before quoting)
constexpr size_t kMaxName = 49;

// One variable: its name and its values as they are written (quoted).
struct inp_sum_var_struc {
  std::string name;
  std::vector<std::string> values;
};
// Variables in the order they were first named.
struct inp_sum_list_struc {
  std::vector<inp_sum_var_struc> vars;
};

inp_sum_var_struc *find_var(inp_sum_list_struc *list, const char *name) {
  for (auto &v : list->vars)
    if (v.name == name) return &v;
  return nullptr;
}

// Adds an empty variable unless one of that name exists.
int inp_summary_add_var(inp_sum_list_struc *list, const char *name) {
  GEN_CHECK(GEN_PTR_OK(list) && GEN_PTR_OK(name) && std::strlen(name) <= kMaxName, INP_ERR_INTERNAL);
  if (!find_var(list, name)) list->vars.push_back({name, {}});
  return 0;
}

// Appends the value (quoted) to the variable, which is added when needed.
int inp_summary_add_value(inp_sum_list_struc *list, const char *name, const char *value) {
  GEN_TRY(inp_summary_add_var(list, name));
  find_var(list, name)->values.push_back(inp_summary_quote(value ? value : ""));
  return 0;
}

// text followed by blanks up to length.
void inp_pad_string(std::string *text, size_t length) {
  if (text->size() < length) text->append(length - text->size(), ' ');
}

int inp_summary_write_var(FILE *fp, const inp_sum_var_struc &var, size_t name_width, size_t value_width) {
  std::string line = "set gi";
  std::string name = var.name;
  inp_pad_string(&name, name_width);
  line += name + " = (";
  for (const auto &v : var.values) {
    std::string cell = v + " ";
    inp_pad_string(&cell, value_width + 1);
    line += cell;
  }
  line += ")\n";
  std::fwrite(line.data(), 1, line.size(), fp);
  return std::ferror(fp) ? INP_ERR_OPEN_WRITE : 0;
}

// One pass measures the longest name and value, one writes.
int inp_summary_write(FILE *fp, const inp_sum_list_struc &list) {
  size_t name_width = 0, value_width = 0;
  for (const auto &var : list.vars) {
    name_width = std::max(name_width, var.name.size());
    for (const auto &v : var.values) value_width = std::max(value_width, v.size());
  }
  for (const auto &var : list.vars) GEN_TRY(inp_summary_write_var(fp, var, name_width, value_width));
  return 0;
}

void inp_summary_free_var(inp_sum_var_struc *var) {
  var->values.clear();
  var->values.shrink_to_fit();
}
void inp_summary_free(inp_sum_list_struc *list) {
  for (auto &v : list->vars) inp_summary_free_var(&v);
  list->vars.clear();
}

const char *yes_no(int flag) { return flag ? "yes" : "no"; }

std::string sep_text(char sep) { return sep == '\n' ? "nl" : sep == '\r' ? "cr" : std::string(1, sep); }

// Name of a wheel id for WHEEL; -1 (no wheel) gives "".
int wheel_name(int whlid, std::string *out) {
  out->clear();
  if (whlid == -1) return 0;
  char name[DML_NAME_LEN + 1] = "";
  GEN_TRY(dml__data_id2name(whlid, name));
  *out = name;
  return 0;
}

// The wheel of an identified entry: the aperture wheel of Gerber, Pentax and
// Mutoh, the tools wheel of the NC slot of the other families, else -1.
int entry_wheel(const tav_inp_struc &e) {
  int f = e.user.format;
  if (tav_format_needs_wheel(f)) return e.whlid;
  if (f == TAV_FORMAT_ATI) return -1;
  int slot = inp_nc_slot(f);
  return slot >= 0 ? e.u.nc.slot[slot].whlid : -1;
}

int collect_identify(const tav_inp_struc *inp, int num_inp, inp_sum_list_struc *list) {
  static const char *const data_types[] = {"Ascii", "Ebcdic", "EIA", "Binary"};
  static const char *const zeroes[] = {"none", "leading", "trailing"};
  for (int i = 0; i < num_inp; i++) {
    const tav_inp_struc &e = inp[i];
    bool file = !e.lib.is_dir;
    const tav_axy_struc &a = e.lib.axy;
    std::string path = e.lib.path;
    for (char &c : path)
      if (c == '\\') c = '/';
    GEN_TRY(inp_summary_add_value(list, "PATH", path.c_str()));
    GEN_TRY(inp_summary_add_value(list, "TYPE", file ? "file" : "dir"));
    GEN_TRY(inp_summary_add_value(list, "SIZE", file ? std::to_string(e.lib.file_size).c_str() : "0"));
    GEN_TRY(inp_summary_add_value(list, "IDENTIFY", yes_no(e.user.identify)));
    int f = e.user.format;
    const char *format = e.user.identify && f >= 0 && f < TAV_NUM_FORMATS ? tav_format_names[f] : "";
    GEN_TRY(inp_summary_add_value(list, "FORMAT", format));
    GEN_TRY(inp_summary_add_value(list, "VISIBLE", yes_no(e.user.visible)));
    auto pick = [](const char *const *names, int n, int v) { return v >= 0 && v < n ? names[v] : ""; };
    GEN_TRY(inp_summary_add_value(list, "DATA_TYPE", file ? pick(data_types, 4, e.lib.char_fmt) : ""));
    GEN_TRY(inp_summary_add_value(list, "ZEROES", file ? pick(zeroes, 3, a.zeroes) : ""));
    GEN_TRY(inp_summary_add_value(list, "UNITS", file ? (a.units ? "mm" : "inch") : ""));
    GEN_TRY(inp_summary_add_value(list, "NF1", file ? std::to_string(a.nf[0]).c_str() : ""));
    GEN_TRY(inp_summary_add_value(list, "NF2", file ? std::to_string(a.nf[1]).c_str() : ""));
    GEN_TRY(inp_summary_add_value(list, "COORDS", file ? (a.coord ? "incremental" : "absolute") : ""));
    GEN_TRY(inp_summary_add_value(list, "SEP", file ? sep_text(a.sep).c_str() : ""));
    GEN_TRY(inp_summary_add_value(list, "DECIMAL", file ? yes_no(a.decimal) : ""));
    GEN_TRY(inp_summary_add_value(list, "LAYER", e.user.identify && e.single_layer ? e.layer.name : ""));
    std::string wheel;
    if (e.user.identify) GEN_TRY(wheel_name(entry_wheel(e), &wheel));
    GEN_TRY(inp_summary_add_value(list, "WHEEL", wheel.c_str()));
    bool nc = e.user.identify && tav_format_is_nc(f);
    GEN_TRY(inp_summary_add_value(list, "TOOL_UNITS", nc ? (e.u.nc.slot[0].units ? "mm" : "inch") : ""));
    bool whl = e.user.identify && f == TAV_FORMAT_WHEEL;
    std::string wheel_type;
    if (whl && e.u.wheel.whlid != -1) {
      int type = 0;
      GEN_TRY(dml__whl_get_type(e.u.wheel.whlid, &type));
      wheel_type = type == 1 ? "tools" : "gerber";
    }
    GEN_TRY(inp_summary_add_value(list, "WHEELTMP", whl ? e.u.wheel.template_ : ""));
    GEN_TRY(inp_summary_add_value(list, "WHEELNAME", whl ? e.u.wheel.name : ""));
    GEN_TRY(inp_summary_add_value(list, "WHEEL_TYPE", wheel_type.c_str()));
    if (e.user.identify && f == TAV_FORMAT_DXF) {
      char m[32];
      std::snprintf(m, sizeof m, "%g", e.u.dxf.multiplier);
      GEN_TRY(inp_summary_add_value(list, "MULTIPLIER", m));
    }
  }
  return 0;
}

int collect_translate(const tav_inp_struc *inp, int num_inp, inp_sum_list_struc *list) {
  for (int i = 0; i < num_inp; i++) {
    const tav_inp_struc &e = inp[i];
    bool ok = e.user.identify && e.translated && e.status == 0;
    GEN_TRY(inp_summary_add_value(list, "TPATH", e.lib.path));
    GEN_TRY(inp_summary_add_value(list, "TSTATUS", ok ? "ok" : !e.user.identify || !e.translated ? "no_trans" : "fail"));
    GEN_TRY(inp_summary_add_value(list, "TLAYER", ok && e.single_layer ? e.layer.name : ""));
    GEN_TRY(inp_summary_add_value(list, "TTIME", ok ? std::to_string(e.end_time - e.start_time).c_str() : ""));
  }
  return 0;
}

int collect_udcodes(const tav_inp_struc *inp, int num_inp, inp_sum_list_struc *list) {
  GEN_TRY(inp_summary_add_var(list, "UDCODES"));
  std::vector<int> lyrs;
  GEN_TRY(inp_collect_gerber_layers(inp, num_inp, &lyrs));
  if (lyrs.empty()) return 0;
  dml_dcode_hist_struc *hist = nullptr;
  int num = 0;
  int s = dml__f_udcode_hist_multi(lyrs.data(), static_cast<int>(lyrs.size()), 1, &hist, &num);
  for (int i = 0; i < num && s == 0; i++) s = inp_summary_add_value(list, "UDCODES", std::to_string(hist[i].dcode).c_str());
  gen__mem_free(hist, 1, __FILE__, __LINE__);
  return gen__log_status_check(s, __FILE__, __LINE__);
}

// Closes the file; on failure also deletes it and returns the failure.
int finish(FILE *fp, const char *path, int s) {
  if (s == 0 && std::ferror(fp)) s = INP_ERR_OPEN_WRITE;
  if (gen__fs_fclose(fp, __FILE__, __LINE__) != 0 && s == 0) s = INP_ERR_OPEN_WRITE;
  if (s) {
    if (s == INP_ERR_OPEN_WRITE) gen__err_ext(INP_ERR_OPEN_WRITE, "File : %s", path);
    gen__unix_unlink(path);
  }
  return gen__log_status_check(s, __FILE__, __LINE__);
}

} // namespace

std::string inp_summary_quote(const std::string &value) {
  std::string v = value.substr(0, kMaxValue);
  // A cut inside a UTF-8 sequence goes back to the sequence's start.
  if (value.size() > kMaxValue)
    while (!v.empty() && (static_cast<unsigned char>(value[v.size()]) & 0xC0) == 0x80) v.pop_back();
  if (v.empty()) return "\"\"";
  static const char kPlain[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_./:,+=@%-";
  if (v.find_first_not_of(kPlain) == std::string::npos) return v;
  std::string q = "'";
  for (char c : v) {
    if (c == '\'') q += "'\\''";
    else if (c == '!') q += "\\!";
    else if (c == '\n') q += "\\\n";
    else q += c;
  }
  return q + "'";
}

extern "C" {

int tav__inp_identify_summary(const char *path, tav_inp_struc *inp, int num_inp) try {
  GEN_CHECK(GEN_PTR_OK(path) && num_inp >= 0 && (num_inp == 0 || GEN_PTR_OK(inp)), INP_ERR_INTERNAL);
  inp_sum_list_struc list;
  GEN_TRY(collect_identify(inp, num_inp, &list));
  FILE *fp = gen__fs_fopen(path, "w", __FILE__, __LINE__);
  if (!fp) {
    gen__err_ext(INP_ERR_OPEN_WRITE, "@$@#tav_inp@$@#GENERAL@$@#5567@$@#File : %s", path);
    return INP_ERR_OPEN_WRITE;
  }
  int s = inp_summary_write(fp, list);
  inp_summary_free(&list);
  return finish(fp, path, s);
} GEN_CATCH(INP_ERR_INTERNAL, INP_ERR_INTERNAL)

int tav__inp_translate_summary(const char *path, tav_inp_struc *inp, int num_inp) try {
  GEN_CHECK(GEN_PTR_OK(path) && num_inp >= 0 && (num_inp == 0 || GEN_PTR_OK(inp)), INP_ERR_INTERNAL);
  inp_sum_list_struc list;
  GEN_TRY(collect_translate(inp, num_inp, &list));
  FILE *fp = gen__fs_fopen(path, "w", __FILE__, __LINE__);
  if (!fp) {
    gen__err_ext(INP_ERR_OPEN_WRITE, "@$@#tav_inp@$@#GENERAL@$@#5659@$@#File : %s", path);
    return INP_ERR_OPEN_WRITE;
  }
  int s = inp_summary_write(fp, list);
  inp_summary_free(&list);
  if (s == 0) s = collect_udcodes(inp, num_inp, &list);
  if (s == 0) s = inp_summary_write(fp, list);
  inp_summary_free(&list);
  return finish(fp, path, s);
} GEN_CATCH(INP_ERR_INTERNAL, INP_ERR_INTERNAL)

} // extern "C"
