// The layer rules file "hooks/lyr_rule": its format, loading it into a job's
// rule list whenever the file changed since that job's last load, the
// start-up of the input manager (tav__inp_init) and the naming of target
// layers at the end of identification. The matcher is the job database's.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "dml/dml.h"
#include "gen/gen.h"
#include "input/tav_inp_int.h"
#include "vek/vek.h"

namespace {

bool g_inp_init_done = false;

// Time of the rules file at each job's last load, and how many rules that
// load gave (a job whose rules are gone, because it was closed, loads again).
struct rules_time {
  int64_t mtime = -1, mtime_ns = -1;
  int num_rules = 0;
};
std::unordered_map<int, rules_time> g_rules_times;
std::set<std::string> g_missing_logged;   // rules files reported missing

const int kLineMax = 399;    // characters of a line that count
const int kNameMax = 199;    // rule layer name, directive attribute name
const int kSerialMax = 19;

int inp_internal(const char *expr, int line) { return gen__log_internal(expr, __FILE__, line, INP_ERR_INTERNAL); }

// Blank-separated words of text.
std::vector<std::string> words_of(const std::string &text) {
  std::vector<std::string> w;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) i++;
    size_t b = i;
    while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) i++;
    if (i > b) w.push_back(text.substr(b, i - b));
  }
  return w;
}

// Text without the blanks around it (set: the characters that count as blanks).
std::string trimmed(const char *line, const char *set = " \r\n") {
  std::string s(line, strnlen(line, kLineMax));
  size_t b = s.find_first_not_of(set), e = s.find_last_not_of(set);
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// Reads the rules file into the job's rule list. *lines counts the lines
// read; *entry is the first line of the entry being read.
int parse_rules(int jobid, FILE *fp, int *lines, std::string *entry, int *num_rules) {
  char *buf = nullptr;
  size_t cap = 0;
  struct buf_guard {
    char **b;
    ~buf_guard() { gen__mem_free(*b, 1, __FILE__, __LINE__); }
  } guard{&buf};
  auto next_line = [&](std::string *out, int *got) -> int {
    GEN_TRY(gen__fs_read_line(fp, &buf, &cap, got));
    if (*got) {
      ++*lines;
      *out = trimmed(buf);
    }
    return 0;
  };
  for (;;) {
    std::string first;
    int got = 0;
    GEN_TRY(next_line(&first, &got));
    if (!got) return 0;
    *entry = first.substr(0, kNameMax);
    if (first.empty() || first[0] == '#') continue;
    if (first[0] == '.') {
      if (first.size() >= 200) continue;
      size_t blank = first.find_first_of(" \t");
      if (blank == std::string::npos) continue;
      if (gen__str_cmp_nc(trimmed(first.substr(1, blank - 1).c_str(), " \t").c_str(), "atr") != 0) continue;
      std::string name = trimmed(first.c_str() + blank, " \t");
      if (name.empty()) return INP_ERR_RULES_ATTR;
      GEN_TRY(dml__lst_job_atr_set(jobid, name.c_str()));
      continue;
    }
    std::string second;
    GEN_TRY(next_line(&second, &got));
    if (!got || second.size() < 2 || second.compare(0, 2, "->") != 0) return INP_ERR_RULES_ARROW;
    std::vector<std::string> w2 = words_of(second.substr(2)), w1 = words_of(first);
    if (w2.size() < 6 || w1.size() < 7) continue;
    if (w2[0].size() > kNameMax || w2[5].size() > kSerialMax) return INP_ERR_RULES_NAME;
    int context = 0, type = 0, polarity = 0, side = 0;
    GEN_TRY(inp_parse_rule_keyword(w2[1].c_str(), &context, 1, dml_context_names, 2, "context", INP_ERR_RULES_CONTEXT));
    GEN_TRY(inp_parse_rule_keyword(w2[2].c_str(), &type, 1, dml_lyr_type_names, 13, "type", INP_ERR_RULES_TYPE));
    GEN_TRY(inp_parse_rule_keyword(w2[3].c_str(), &polarity, 0, dml_polarity_names, 2, "polarity", INP_ERR_RULES_POLARITY));
    GEN_TRY(inp_parse_rule_keyword(w2[4].c_str(), &side, 1, dml_side_names, 4, "side", INP_ERR_RULES_SIDE));
    int format = -1;
    GEN_TRY(inp_parse_rule_format(w1[0].c_str(), &format));
    gen_regexp_struc *exp = nullptr;
    GEN_TRY(gen__regexp_comp(w1[6].c_str(), &exp));
    if (!GEN_PTR_OK(exp)) return inp_internal("((ullong)(exp) > 1000)", __LINE__);
    layer_rule *r = nullptr;
    int s = dml__lst_layer_rules_add(jobid, &r);
    if (s || !r) {
      gen__regexp_free(exp);
      return gen__log_status_check(s ? s : INP_ERR_INTERNAL, __FILE__, __LINE__);
    }
    r->format = format;
    r->context = context;
    r->type = type;
    r->polarity = polarity;
    r->exp = exp;
    gen__str_ncpy(r->name, w2[0].c_str(), kNameMax);
    r->side = side;
    gen__str_ncpy(r->serial, w2[5].c_str(), kSerialMax);
    ++*num_rules;
    for (int a = 0; a < 5; a++)
      if (r->atr[a].id != -1 && w1[1 + a] != "*")
        GEN_TRY(dml__atr_str2val(jobid, r->atr[a].id, w1[1 + a].c_str(), &r->atr[a].value));
  }
}

// Number of the job's rules as the database holds them.
int rules_held(int jobid) {
  int n = 0;
  return dml__lst_layer_rules_num(jobid, &n) == 0 ? n : 0;
}

// The next free generated name "geninp_%d"; the counter counts up.
std::string next_generated(std::set<std::string> &taken, int *counter) {
  for (;;) {
    std::string n = "geninp_" + std::to_string((*counter)++);
    if (!taken.count(n)) return n;
  }
}

} // namespace

int inp_parse_rule_format(const char *format_str, int *format_p) {
  GEN_CHECK(GEN_PTR_OK(format_str) && GEN_PTR_OK(format_p), INP_ERR_INTERNAL);
  for (int f = 0; f < TAV_NUM_FORMATS; f++)
    if (gen__str_cmp_nc(format_str, tav_format_names[f]) == 0) {
      *format_p = f;
      return 0;
    }
  *format_p = gen__str_cmp_nc(format_str, "halvern") == 0 ? -2 : -1;
  return 0;
}

int inp_parse_rule_keyword(const char *str, int *field_p, int mask_mode, const char *const *list, int count,
                           const char *role, int error_code) {
  GEN_CHECK(GEN_PTR_OK(str) && GEN_PTR_OK(field_p) && GEN_PTR_OK(list) && GEN_PTR_OK(role), INP_ERR_INTERNAL);
  for (int i = 0; i < count; i++)
    if (gen__str_cmp_nc(str, list[i]) == 0) {
      *field_p = mask_mode ? 1 << i : i;
      return 0;
    }
  gen__log_write_severity("ERROR", "@$@#tav_inp@$@#GENERAL@$@#5058@$@#illegal layer %s - %s", role, str);
  return error_code;
}

int inp_read_layer_rules(int jobid) {
  char path[300];
  GEN_TRY(vek__fwutil_get_dir(0, "hooks/lyr_rule", path, sizeof path));
  if (gen__fs_file_type(path) != 1) {
    if (g_missing_logged.insert(path).second)
      gen__log_write_severity("ERROR", "@$@#tav_inp@$@#GENERAL@$@#4855@$@#layer rules file does not exist - %s", path);
    return 0;
  }
  gen_file_info_struc info{};
  GEN_TRY(gen__unix_file_info(path, &info));
  rules_time &t = g_rules_times[jobid];
  bool gone = t.num_rules > 0 && rules_held(jobid) == 0;
  if (t.mtime == info.mtime && t.mtime_ns == info.mtime_ns && !gone) return 0;
  GEN_TRY(dml__lst_layer_rules_free(jobid));
  t.mtime = info.mtime;
  t.mtime_ns = info.mtime_ns;
  t.num_rules = 0;
  FILE *fp = gen__fs_fopen(path, "r", __FILE__, __LINE__);
  if (!fp) {
    gen__log_write_severity("ERROR", "@$@#tav_inp@$@#GENERAL@$@#4870@$@#unable to open the layer rules file - %s", path);
    return INP_ERR_RULES_OPEN;
  }
  int lines = 0, num_rules = 0;
  std::string entry;
  int s = parse_rules(jobid, fp, &lines, &entry, &num_rules);
  gen__fs_fclose(fp, __FILE__, __LINE__);
  if (s) {
    gen__log_write_severity("ERROR",
                            "@$@#tav_inp@$@#GENERAL@$@#4993@$@#Error in the layer rules file - %s\nLine number = %d ; Entry = %s",
                            path, lines, entry.c_str());
    dml__lst_layer_rules_free(jobid);
    return s;
  }
  t.num_rules = num_rules;
  return 0;
}

int inp_name_layers_by_rules(int jobid, tav_inp_struc *inp, int num_inp) {
  GEN_CHECK(num_inp >= 0 && (num_inp == 0 || GEN_PTR_OK(inp)), INP_ERR_INTERNAL);
  int type = DML_ENT_TYPE_NONE;
  dml_prop_struc tp[] = {{"type", &type}};
  bool job_open = dml__data_valid_id(jobid) == 1 && dml__data_getv(jobid, tp, 1) == 0 && type == DML_ENT_TYPE_JOB;
  if (job_open) GEN_TRY(inp_read_layer_rules(jobid));
  // Names are distinct within the list: the parameter file's names are
  // taken first; an entry named like an earlier one takes its own file
  // name's form, or a generated name when that is taken too.
  std::set<std::string> taken;
  std::unordered_map<std::string, int> owner;   // name -> entry that has it
  for (int i = 0; i < num_inp; i++)
    if (inp[i].map_fixed && inp[i].layer.name[0]) {
      taken.insert(inp[i].layer.name);
      owner.emplace(inp[i].layer.name, i);
    }
  int counter = 1;
  for (int i = 0; i < num_inp; i++) {
    tav_inp_struc &e = inp[i];
    if (!e.user.identify || !e.selected || !e.user.visible || e.map_fixed || !e.single_layer) continue;
    char name[200];
    gen__str_ncpy(name, inp_file_name(e.lib.path), kNameMax);
    int context = 0, type = 0, polarity = 0, side = 0, rank = -1;
    // Without an open job (a list identified on its own) the file names stand.
    if (job_open)
      GEN_TRY(dml__lst_layer_rules_match(jobid, 1, e.user.format, name, &context, &type, &polarity, &side, &rank));
    char valid[DML_NAME_LEN + 1];
    GEN_TRY(dml__data_get_valid_name(name, valid));
    std::string chosen = valid;
    if (taken.count(chosen)) {
      char own[DML_NAME_LEN + 1];
      std::string alt = dml__data_get_valid_name(inp_file_name(e.lib.path), own) == 0 ? own : "";
      if (alt.empty() || taken.count(alt)) alt = next_generated(taken, &counter);
      gen__log_write_severity("WARNING", "layer name %s of %s is given to %s already: the layer is named %s",
                              chosen.c_str(), e.lib.path, inp[owner[chosen]].lib.path, alt.c_str());
      chosen = alt;
    }
    taken.insert(chosen);
    owner.emplace(chosen, i);
    gen__str_ncpy(e.layer.name, chosen.c_str(), TAV_INP_NAME_LEN);
  }
  return 0;
}

extern "C" int tav__inp_init(void) try {
  if (g_inp_init_done) return 0;
  int lib = -1;
  GEN_TRY(dml__data_lib_get_id(&lib));
  GEN_TRY(inp_read_layer_rules(lib));
  g_inp_init_done = true;
  return 0;
} GEN_CATCH(INP_ERR_INTERNAL, INP_ERR_INTERNAL)
