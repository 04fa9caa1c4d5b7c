// The info request: the argument scanner, the request driver, the parsing and
// checking of the data request (-d, -s, -p, -o), the table lookups by name and
// the help text. Dispatch, output methods and path resolution are elsewhere.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "gen/gen.h"
#include "info/tav_info_int.h"

namespace info {
// Answers an info request given as one argument string. info_run_request has the string split into
// letter and value pairs, derives from them the output method, the entity type and an optional
// data request, resolves the entity path and hands everything to the function that writes the
// answer. Names are checked against the entity, data type and parameter tables before any output
// of data starts. The state set here is shared with the output code and is refilled by each
// request, so requests must not overlap. A value of xml_id of 0 or more, set beforehand, selects
// XML output.
info_state_struc state = {INFO_SCRIPT, 0, 0, {nullptr, 0, 0}, {nullptr, 0, 0}, nullptr, nullptr, 0,
                          false, false, ' ', ',', "", "", "", -1};
}

namespace {

// Compares plain characters, so the result does not depend on the locale and negative char values
// do no harm, as they could with isspace.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Folds argument letters, so -T and -t are the same. info_find_arg compares exactly and must
// therefore be asked for lower case letters.
char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Text made only of blanks gives an empty string, as b then meets e.
std::string trimmed(const std::string &s) {
  size_t b = 0, e = s.size();
  while (b < e && is_blank(s[b])) b++;
  while (e > b && is_blank(s[e - 1])) e--;
  return s.substr(b, e - b);
}

// Copies text into a field of size bytes; a longer text is cut and logged.
void copy_cut(char *field, size_t size, const char *text) {
  // The size must be at least 1, for the terminator. A text of 60 characters for a field of 50
  // keeps its first 49, and the request goes on with the cut text.
  size_t n = std::strlen(text);
  if (n > size - 1) {
    gen__log_internal("strlen(text) < sizeof(field)", __FILE__, __LINE__, INFO_ERR_INTERNAL);
    n = size - 1;
  }
  std::memcpy(field, text, n);
  field[n] = '\0';
}

// Returns null when the letter is absent. The pointer leads into the argument list and is valid
// only until info_free_args.
const char *arg_value(const info_arg_struc *args, int num_args, char letter) {
  int ix = -1;
  if (info_find_arg(letter, args, num_args, &ix) != 0 || ix < 0) return nullptr;
  return args[ix].val;
}

// A configuration key read as a byte: a number, or yes/on/true for 1.
bool cfg_byte(const char *key, unsigned char *value) {
  // If the key is not configured the value is left untouched and false is returned, so the caller
  // keeps what it had. "12" gives 12, "Yes" gives 1, and "12x" or an empty text gives 0.
  char text[256];
  int found = 0;
  gen__cfg_get(key, text, sizeof text, &found);
  if (!found) return false;
  std::string t = trimmed(text);
  char *end = nullptr;
  long n = std::strtol(t.c_str(), &end, 10);
  if (!t.empty() && end && *end == '\0') *value = static_cast<unsigned char>(n);
  else *value = (info_str_eq_nc(t.c_str(), "yes") || info_str_eq_nc(t.c_str(), "on") ||
                 info_str_eq_nc(t.c_str(), "true")) ? 1 : 0;
  return true;
}

// True when a request text names the method web_report ("-m web_report",
// any case, blanks between allowed), whether or not the rest of it parses.
bool asks_web_report(const char *text) {
  // Meant for a text the argument scanner has refused, when there is no argument list to search;
  // it therefore looks at the raw characters.
  if (!text) return false;
  for (const char *p = text; *p; p++) {
    if (*p != '-' || (p[1] != 'm' && p[1] != 'M')) continue;
    // The dash must start a word, so the one inside "a-m web_report" does not count.
    if (p != text && !is_blank(p[-1])) continue;
    const char *v = p + 2;
    while (*v && is_blank(*v)) v++;
    // The name must also end there: "web_reports" is not a match. "-mweb_report", with no blank,
    // is.
    if (gen__str_strncasecmp(v, "web_report", 10) == 0 && (v[10] == '\0' || is_blank(v[10]))) return true;
  }
  return false;
}

// Help text of the utility, as the message catalogue holds it.
const char help_text[] =
    GEN_MSG("tav_info", 2228, "")
    "The 'info' utility is used to retrieve information about\n"
    "the database entities for viewing and for writing Pendrix/xTarn\n"
    "scripts.\n"
    "\n"
    "Usage : args = -t entity_type -e entity_path [-m output_method] -\n"
    "             [-d data_type] [-p parameters] [-s serial_number]\n"
    "             [-o options] [-u yes|no ] [-r web_report_name] -help \n"
    "\n"
    "        entity_type    - One of the entity types that are specified\n"
    "                         in the table below.\n"
    "\n"
    "        entity_path    - Combination of the job name, and the specified\n"
    "                         entity name (e.g - job/step/layer, or \n"
    "                                         job/matrix).\n"
    "\n"
    "        output_method  - SCRIPT (default) : outputs the data with\n"
    "                         'csh' - 'set' commands, allowing the\n"
    "                         immediate usage in scripts (using the\n"
    "                         the 'source' command).\n"
    "\n"
    "                         DISPLAY - free text form.\n"
    "                         TAB_DELIM - free text, tab delimited form.\n"
    "                         WEB_REPORT - HTML table form.\n"
    "        data_type      - Defines the specific Data Type data to be retrieved\n"
    "                         (the default is to show all entity data types).\n"
    "                         A special type - 'exists' is common to all entities\n"
    "                         and is used to check if the specified entity exists.\n"
    "\n"
    "        parameters     - Set of parameters that are part of the specified\n"
    "                         data type. This is a single string that contains\n"
    "                         the parameter names separated by '+' characters.\n"
    "                         If the parameters are not specified, all of them\n"
    "                         will be displayed.\n"
    "\n"
    "        serial_number  - Used for array data types. Specifies a single\n"
    "                         array entry to be displayed. If not specified\n"
    "                         the whole array is displayed.\n"
    "\n"
    "        options        - string of special options that are separated by\n"
    "                         '+'characters.\n"
    "\n"
    "        web_report_name - Used in web_report output method . report will \n"
    "                         be generated as an HTML file and placed under the\n"
    "                         job user directory in olk_report directory\n"
    "\n"
    "        -u [yes|no]    - Use placed components only or use all components\n"
    "\n"
    "        help            - To get this help\n"
    "\n"
    "\n"
    " NOTE :\n"
    " when using the 'comp' entity_type, (-t comp), the entity path should\n"
    " have the form job_name/step_name/side/comp_id, where Side can have the\n"
    " values 'top' or 'bottom', and comp_id should be the component's\n"
    " serial number or refdes as could have been retrieved previously using\n"
    " the 'eda' entity_type\n"
    "\n"
    "\n"
    "The following table describes all the supported data types and \n"
    "parameters :\n"
    "\n"
    "\n";

} // namespace

// A null on either side gives false, even when both are null, so a missing name never matches a
// table entry. The last comparison rejects a mere prefix such as "job" against "jobs".
bool info_str_eq_nc(const char *a, const char *b) {
  if (!a || !b) return false;
  for (; *a && *b; a++, b++)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
      return false;
  return *a == *b;
}

// ---- argument string ------------------------------------------------------------

int info_parse_args(const char *text, info_arg_struc **args_out, int *num_out) {
  GEN_CHECK(GEN_PTR_OK(args_out) && GEN_PTR_OK(num_out), INFO_ERR_INTERNAL);
  *args_out = nullptr;
  *num_out = 0;
  // A null text counts as empty and gives no arguments and status 0.
  if (!text) text = "";
  // Reads one character at a time. "-t step -d exists" gives t with "step" and d with "exists". A
  // blank always ends a value and there is no quoting, so lists in a value are joined by '+'
  // without blanks.
  enum { BETWEEN, AFTER_DASH, BEFORE_VALUE, IN_VALUE } st = BETWEEN;
  std::string value;
  char letter = 0;
  info_arg_struc *args = nullptr;
  int num = 0, cap = 0;
  // Appends a pair with its own copy of the value. The array grows to 8 entries, then 16, 32 and
  // so on.
  auto add = [&](char l, const std::string &v) -> int {
    if (num == cap) {
      int ncap = cap < 8 ? 8 : cap * 2;
      void *p = gen__mem_realloc(args, sizeof(info_arg_struc) * static_cast<size_t>(ncap), 1, __FILE__, __LINE__);
      if (!p) return INFO_ERR_MEMORY;
      args = static_cast<info_arg_struc *>(p);
      cap = ncap;
    }
    char *copy = static_cast<char *>(gen__mem_malloc(v.size() + 1, 1, __FILE__, __LINE__));
    if (!copy) return INFO_ERR_MEMORY;
    std::memcpy(copy, v.c_str(), v.size() + 1);
    args[num].letter = l;
    args[num].val = copy;
    // Counted only once the entry is filled, so the cleanup after a failure frees no entry that
    // was never set.
    num++;
    return 0;
  };
  int status = 0;
  for (const char *p = text; *p && status == 0; p++) {
    char c = *p;
    switch (st) {
    case BETWEEN:
      // Outside a value only a dash may follow the blanks; a stray word is a syntax error.
      if (is_blank(c)) break;
      if (c == '-') st = AFTER_DASH;
      else status = INFO_ERR_SYNTAX;
      break;
    case AFTER_DASH:
      if (is_blank(c)) status = INFO_ERR_SYNTAX;
      else {
        // The letter is a single character and the rest of the word becomes its value: "-help" is
        // stored as h with "elp", and "-tstep" is the same as "-t step".
        letter = lower_ascii(c);
        st = BEFORE_VALUE;
      }
      break;
    case BEFORE_VALUE:
      if (is_blank(c)) break;
      // The first character that is not blank starts the value, even a dash. In "-m -t step" the
      // value of m is "-t", and the "step" left over is then a syntax error.
      value.assign(1, c);
      st = IN_VALUE;
      break;
    case IN_VALUE:
      if (is_blank(c)) {
        status = add(letter, value);
        st = BETWEEN;
      } else {
        value += c;
      }
      break;
    }
  }
  if (status == 0) {
    // At the end of the text a letter still without a value is an error, so a bare "-h" is
    // refused. A value in progress has met no blank after it and is stored here.
    if (st == AFTER_DASH || st == BEFORE_VALUE) status = INFO_ERR_SYNTAX;
    else if (st == IN_VALUE) status = add(letter, trimmed(value));
  }
  // On failure the pairs gathered so far are freed and the caller's outputs stay null and 0, so
  // there is nothing for it to release.
  if (status != 0) {
    if (status == INFO_ERR_MEMORY)
      gen__log_internal("(args) != ((void *)0)", __FILE__, __LINE__, INFO_ERR_MEMORY);
    info_free_args(args, num);
    return status;
  }
  *args_out = args;
  *num_out = num;
  return 0;
}

// A letter that is not there is no error: the status is 0 and the index -1, so callers must test
// the index. When a letter is repeated, the first one wins.
int info_find_arg(char letter, const info_arg_struc *args, int num_args, int *index) {
  GEN_CHECK(GEN_PTR_OK(index), INFO_ERR_INTERNAL);
  *index = -1;
  GEN_CHECK(num_args >= 0, INFO_ERR_INTERNAL);
  for (int i = 0; i < num_args; i++)
    if (args[i].letter == letter) {
      *index = i;
      return 0;
    }
  return 0;
}

// Frees the values first, as they are reached through the array. A null list is accepted, which is
// what a failed parse leaves behind.
void info_free_args(info_arg_struc *args, int num_args) {
  if (!args) return;
  for (int i = 0; i < num_args; i++) gen__mem_free(args[i].val, 1, __FILE__, __LINE__);
  gen__mem_free(args, 1, __FILE__, __LINE__);
}

// ---- lookups by name ---------------------------------------------------------------

int info_entity_type_by_name(const char *name, int *ent_type) {
  // The result is written only on a match; an unknown or null name is reported together with its
  // text.
  GEN_CHECK(GEN_PTR_OK(ent_type), INFO_ERR_INTERNAL);
  for (const ent_def &e : info_ent_defs)
    if (info_str_eq_nc(e.name, name)) {
      *ent_type = e.ent_type;
      return 0;
    }
  gen__err_ext(INFO_ERR_ENT_TYPE, GEN_MSG("tav_info", 2797, "illegal entity type - %s"), name ? name : "");
  return INFO_ERR_ENT_TYPE;
}

// The row may be null when the caller only wants to know whether the type exists. An unknown type
// is an internal error here, with no message, unlike a name typed by the user.
int info_get_ent_def(int ent_type, ent_def *row) {
  for (const ent_def &e : info_ent_defs)
    if (e.ent_type == ent_type) {
      if (row) *row = e;
      return 0;
    }
  return INFO_ERR_INTERNAL;
}

// The table ends at the row whose str is null. A null table has no names at all, so any name is
// then illegal.
int info_data_type_by_name(const data_def *table, const char *name, int *index) {
  GEN_CHECK(GEN_PTR_OK(index), INFO_ERR_INTERNAL);
  *index = -1;
  if (table)
    for (int i = 0; table[i].str; i++)
      if (info_str_eq_nc(table[i].str, name)) {
        *index = i;
        return 0;
      }
  gen__err_ext(INFO_ERR_DATA_TYPE, GEN_MSG("tav_info", 2856, "illegal data type - %s"), name ? name : "");
  return INFO_ERR_DATA_TYPE;
}

// Follows the same rules as info_data_type_by_name, but reports a parameter error of its own.
int info_param_by_name(const param_def *params, const char *name, int *index) {
  GEN_CHECK(GEN_PTR_OK(index), INFO_ERR_INTERNAL);
  *index = -1;
  if (params)
    for (int i = 0; params[i].str; i++)
      if (info_str_eq_nc(params[i].str, name)) {
        *index = i;
        return 0;
      }
  gen__err_ext(INFO_ERR_PARAM, GEN_MSG("tav_info", 2889, "illegal parameter - %s"), name ? name : "");
  return INFO_ERR_PARAM;
}

// ---- data request ---------------------------------------------------------------------

int info_parse_params(const char *text, data_req *req) {
  // Appends to the list already in the request, so num_list must start from 0. "a+ b++c" gives a,
  // b and c: blanks are trimmed and empty items dropped.
  GEN_CHECK(GEN_PTR_OK(text) && GEN_PTR_OK(req), INFO_ERR_INTERNAL);
  std::string all(text);
  size_t start = 0;
  // A start equal to the size is allowed: after the plus of "a+" the remainder is an empty string,
  // which is skipped, and the loop then ends.
  while (start <= all.size()) {
    size_t plus = all.find('+', start);
    std::string item = trimmed(all.substr(start, plus == std::string::npos ? std::string::npos : plus - start));
    if (!item.empty()) {
      // Tested before the copy, so exactly INFO_MAX_PARAMS names fit and the next one is refused.
      if (req->num_list >= INFO_MAX_PARAMS) {
        gen__err_ext(INFO_ERR_NUM_PARAMS, GEN_MSG("tav_info", 3016, "too many parameters - %s"), text);
        return INFO_ERR_NUM_PARAMS;
      }
      copy_cut(req->list[req->num_list], INFO_NAME_TEXT, item.c_str());
      req->num_list++;
    }
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  return 0;
}

int info_parse_options(const char *text, data_req *req) {
  // Splits at '+' like info_parse_params, except that an item ending in "comp_" is joined with the
  // one after it, which lets a '+' be part of an option.
  GEN_CHECK(GEN_PTR_OK(text) && GEN_PTR_OK(req), INFO_ERR_INTERNAL);
  auto held_back = [](const std::string &s) {
    return s.size() >= 5 && info_str_eq_nc(s.c_str() + s.size() - 5, "comp_");
  };
  std::string all(text), held;
  bool holding = false;
  size_t start = 0;
  while (start <= all.size()) {
    size_t plus = all.find('+', start);
    std::string item = trimmed(all.substr(start, plus == std::string::npos ? std::string::npos : plus - start));
    if (!item.empty()) {
      std::string option = item;
      if (holding) {
        // For "x_comp_+r1+y", "x_comp_" is held, "r1" completes it to "x_comp_+r1", and "y" is
        // stored as a second option. If the joined text ends in "comp_" again, it is held for one
        // more item.
        option = held + "+" + item;
        if (option.size() > 3999) option.resize(3999);
        holding = false;
      }
      if (held_back(option)) {
        held = option;
        holding = true;
      } else {
        if (req->options.num >= INFO_MAX_OPTIONS) {
          gen__err_ext(INFO_ERR_NUM_OPTIONS, GEN_MSG("tav_info", 3085, "too many options - %s"), text);
          return INFO_ERR_NUM_OPTIONS;
        }
        copy_cut(req->options.text[req->options.num], INFO_NAME_TEXT, option.c_str());
        // Stays -1 until info_check_data_req finds the option in the table of the data type.
        req->options.udata[req->options.num] = -1;
        req->options.num++;
      }
    }
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  return 0;
}

// Checks the names against the tables and fills in the option values as it goes, so it has to run
// before the request is used.
int info_check_data_req(int ent_type, data_req *reqs, int count) {
  GEN_CHECK(count >= 0 && (count == 0 || GEN_PTR_OK(reqs)), INFO_ERR_INTERNAL);
  for (int r = 0; r < count; r++) {
    data_req &req = reqs[r];
    ent_def row;
    GEN_TRY(info_get_ent_def(ent_type, &row));
    // An entity type without a table of data types has nothing to compare with, so its request
    // passes unchecked.
    if (!row.defs) continue;
    int ix = -1;
    if (int s = info_data_type_by_name(row.defs, req.data, &ix)) return s;
    const data_def &dd = row.defs[ix];
    // TH's names belong to the job of the path, checked when the row runs.
    if (dd.params && !info_th_row(&dd))
      for (int i = 0; i < req.num_list; i++) {
        int pix = -1;
        if (int s = info_param_by_name(dd.params, req.list[i], &pix)) return s;
      }
    if (dd.options)
      for (int i = 0; i < req.options.num; i++) {
        // An unknown option is no error, unlike an unknown parameter: it keeps -1. The first
        // matching row supplies the value.
        req.options.udata[i] = -1;
        for (int k = 0; dd.options[k].str; k++)
          if (info_str_eq_nc(dd.options[k].str, req.options.text[i])) {
            req.options.udata[i] = dd.options[k].udata;
            break;
          }
      }
  }
  return 0;
}

// Builds the request in a block of its own and copies it to out only when every part is valid, so
// after an error out is as the caller left it.
int info_parse_data_req(int ent_type, const info_arg_struc *args, int num_args, data_req *out, bool *set) {
  GEN_CHECK(GEN_PTR_OK(out) && GEN_PTR_OK(set), INFO_ERR_INTERNAL);
  *set = false;
  data_req *req = new (std::nothrow) data_req();
  if (!req) {
    gen__log_internal("(req) != ((void *)0)", __FILE__, __LINE__, INFO_ERR_MEMORY);
    return INFO_ERR_MEMORY;
  }
  req->serial = -1;
  int status = 0;
  // Without -d there is no data request: -s, -p and -o are not even read, and the call succeeds
  // with set false.
  const char *d = arg_value(args, num_args, 'd');
  if (!d) {
    delete req;
    return 0;
  }
  copy_cut(req->data, sizeof req->data, d);
  if (const char *s = arg_value(args, num_args, 's')) {
    // The whole value must be a decimal number of at least 1.
    errno = 0;
    char *end = nullptr;
    long n = std::strtol(s, &end, 10);
    // "12x", an empty text, 0 and numbers beyond an int are all refused. The end pointer catches
    // trailing characters, which strtol alone would ignore.
    if (end == s || *end != '\0' || errno == ERANGE || n < 1 || n > INT_MAX) {
      gen__err_ext(INFO_ERR_SERIAL, GEN_MSG("tav_info", 2953, "illegal serial number - %s"), s);
      delete req;
      return INFO_ERR_SERIAL;
    }
    // Users count from 1 and the request from 0, so "-s 1" is stored as 0, and -1 remains free to
    // mean that no serial number was given.
    req->serial = static_cast<int>(n) - 1;
  }
  if (const char *p = arg_value(args, num_args, 'p')) status = info_parse_params(p, req);
  if (status == 0)
    if (const char *o = arg_value(args, num_args, 'o')) status = info_parse_options(o, req);
  if (status == 0) status = info_check_data_req(ent_type, req, 1);
  if (status == 0) {
    *out = *req;
    *set = true;
  }
  delete req;
  return status;
}

// ---- help -------------------------------------------------------------------------------

int info_print_help(FILE *fp) {
  // Prints the fixed text and then a list made from the same tables that check a request, so a row
  // added to a table shows up in the help without further work.
  GEN_CHECK(GEN_PTR_OK(fp), INFO_ERR_INTERNAL);
  std::fprintf(fp, "%s", gen__nls_nlst(help_text));
  // Steps through an array of structures by their size in bytes, reading the str field of each, so
  // one routine serves both option_def and param_def. The array must end with a null str.
  auto names = [fp](const char *title, const char *const *first, size_t stride) {
    std::fprintf(fp, "%s", title);
    for (const char *const *p = first; *p;) {
      std::fprintf(fp, "%s", *p);
      p = reinterpret_cast<const char *const *>(reinterpret_cast<const char *>(p) + stride);
      // The line break is printed only if another name follows, which puts the names under each
      // other without an empty line at the end.
      if (*p) std::fprintf(fp, "\n                 ");
    }
    std::fprintf(fp, "\n");
  };
  for (const ent_def &e : info_ent_defs) {
    if (!e.defs) continue;
    std::fprintf(fp, "Entity : %s\n", e.name);
    for (int i = 0; e.defs[i].str; i++) {
      const data_def &dd = e.defs[i];
      std::fprintf(fp, "%2d. Data type = %s", i + 1, dd.str);
      if (dd.array) std::fprintf(fp, " (Array)");
      if (dd.text_act) std::fprintf(fp, " (Free text output)");
      std::fprintf(fp, "\n");
      if (dd.options) names("    Options    : ", &dd.options[0].str, sizeof(option_def));
      if (dd.params) names("    Parameters : ", &dd.params[0].str, sizeof(param_def));
    }
    std::fprintf(fp, "\n\n");
  }
  return 0;
}

// ---- request driver ------------------------------------------------------------------------

namespace {

// Frees the argument list on every return of the driver. Pointers obtained from arg_value lead
// into this list and must not outlive it.
struct request_args {
  info_arg_struc *args = nullptr;
  int num = 0;
  ~request_args() { info_free_args(args, num); }
};

void request_end() {
  info_pool_reset();
  info_free_param_strings();
}

} // namespace

// The steps build on each other: the arguments settle the output method, the entity type is needed
// to check the data request, and the path is resolved last before the answer is written. A stream
// is required unless xml_id selects XML.
int info_run_request(const char *arg_text, int units, FILE *fp, const char *report_text_path,
                     int info_opts, int *count_out) {
  // 1. Stream and state.
  GEN_CHECK(GEN_PTR_OK(fp) || state.xml_id >= 0, INFO_ERR_INTERNAL);
  state.units = units;
  // Repeats the cleanup of request_end because a request that ended with an error returned before
  // reaching it.
  info_pool_reset();
  info_free_param_strings();
  state.job_name[0] = '\0';
  state.report_entity[0] = '\0';

  // 2. Arguments. A web report's stream belongs to the request even when
  // the text does not parse: it is closed then too.
  request_args ra;
  // With no argument list to ask, the raw text decides whether the stream belongs to a web report
  // and has to be closed here.
  if (int s = info_parse_args(arg_text, &ra.args, &ra.num)) {
    if (state.xml_id < 0 && GEN_PTR_OK(fp) && asks_web_report(arg_text)) gen__fs_fclose(fp, __FILE__, __LINE__);
    return s;
  }
  const info_arg_struc *args = ra.args;
  int num = ra.num;

  // A web report's stream belongs to the request from here on: it is closed on
  // every way out (the page itself is made only by a complete answer).
  struct web_stream {
    FILE *fp = nullptr;
    ~web_stream() {
      if (fp && !info_stream_closed) info_close_stream(fp);
    }
  } web;
  // Cleared before the answer is written: the flag is shared, and a value left over from an
  // earlier request would keep the destructor above from closing this stream.
  info_stream_closed = false;
  if (state.xml_id < 0)
    if (const char *m = arg_value(args, num, 'm'))
      if (info_str_eq_nc(m, "web_report")) web.fp = fp;

  // 3. Help.
  if (arg_value(args, num, 'h')) return info_print_help(fp);

  // 4, 5. Output method, separators.
  const char *xml_param = nullptr;
  // A method that is missing or not known leaves SCRIPT in force without an error.
  int method = INFO_SCRIPT;
  if (state.xml_id < 0) {
    if (const char *m = arg_value(args, num, 'm')) {
      if (info_str_eq_nc(m, "display")) method = INFO_DISPLAY;
      else if (info_str_eq_nc(m, "tab_delim")) method = INFO_TAB_DELIM;
      else if (info_str_eq_nc(m, "web_report")) method = INFO_WEB_REPORT;
    }
  } else {
    // In XML mode the method comes from the state and -m is not looked at.
    method = INFO_XML;
    xml_param = arg_value(args, num, 'x');
  }
  state.tab_flag = method == INFO_TAB_DELIM || method == INFO_WEB_REPORT;
  // The web report uses the tab separated form too, so both methods put a tab between items and
  // between list entries.
  state.item_sep = state.tab_flag ? '\t' : ' ';
  state.list_sep = state.tab_flag ? '\t' : ',';
  state.output_method = method;

  // 6. Date form of the notes and check data types.
  unsigned char y2k = 0;
  // Without the key the state keeps the value it had.
  if (cfg_byte("y2k_info_4", &y2k)) state.info_y2k = y2k;

  // 7. Entity type.
  const char *t = arg_value(args, num, 't');
  if (!t) return INFO_ERR_NO_TYPE;
  int ent_type = 0;
  if (int s = info_entity_type_by_name(t, &ent_type)) return s;

  // 8. Exists request; the data type name of a check.
  const char *d = arg_value(args, num, 'd');
  bool exists_req = d && info_str_eq_nc(d, "exists");
  char check_data[50] = "";
  // Filled for entity type 8 only; for other types it stays empty and the measurement test in step
  // 13 cannot match.
  if (ent_type == 8 && d) copy_cut(check_data, sizeof check_data, d);

  // 9. Web report name.
  if (method == INFO_WEB_REPORT) {
    const char *r = arg_value(args, num, 'r');
    // Without -r the report is called web_report.
    copy_cut(state.web_report_name, sizeof state.web_report_name, r ? r : "web_report");
  }

  // 10. In-database flag of an exists request, or the data request.
  bool in_db = false;
  data_req *req = nullptr;
  bool req_set = false;
  // Deletes the request on every way out, including the early error returns below.
  struct req_holder {
    data_req *p = nullptr;
    ~req_holder() { delete p; }
  } holder;
  if (exists_req) {
    const char *o = arg_value(args, num, 'o');
    // The in_db option counts only for entity types 2 and 28 in an exists request; elsewhere it is
    // ignored here.
    if ((ent_type == 2 || ent_type == 28) && o && info_str_eq_nc(o, "in_db")) in_db = true;
  } else {
    holder.p = new (std::nothrow) data_req();
    if (!holder.p) {
      gen__log_internal("(req) != ((void *)0)", __FILE__, __LINE__, INFO_ERR_MEMORY);
      return INFO_ERR_MEMORY;
    }
    if (int s = info_parse_data_req(ent_type, args, num, holder.p, &req_set)) return s;
    // The pointer stays null when no -d was given, so the functions called in step 14 must accept
    // a null request.
    if (req_set) req = holder.p;
  }

  // 11. Placed components only.
  const char *u = arg_value(args, num, 'u');
  state.placed_only = u && info_str_eq_nc(u, "yes");

  // 12. Entity path.
  int ent_id = -1;
  int exists = 0;
  const char *e = arg_value(args, num, 'e');
  if (!e) {
    // Only the root entity can do without a path; it then counts as existing and ent_id remains
    // -1.
    if (ent_type != INFO_ENT_ROOT) return INFO_ERR_NO_PATH;
    exists = 1;
  } else {
    // The exists flag is passed along because an exists request still needs an answer when the
    // entity is absent, through the value left in exists.
    if (int s = tav__info_ent_str2id(ent_type, e, exists_req ? 1 : 0, in_db ? 1 : 0,
                                     xml_param ? 1 : 0, &ent_id, &exists))
      return s;
  }

  // 13. Measurements of a check answer with counts only in XML.
  int opts = info_opts;
  if (ent_type == 8 && ent_id != -1 && method == INFO_XML && (info_opts & 1) &&
      std::strcmp(check_data, "MEAS") == 0) {
    gen__log_write_severity(
        "WARNING", GEN_MSG("tav_info", 2065, "Info option is not supported for DFM measurements. Downgraded to Count\n"));
    opts = 2;
  }

  // 14. Dispatch.
  int status = 0;
  // An exists request goes to info_write_exists, except in XML for an absent entity of type 3,
  // which has its own function. Data requests split in a similar way: in XML, type 3 without an id
  // goes to info_xml_layers_data unless the data type is FEATURES.
  if (exists_req) {
    if (exists || method != INFO_XML || ent_type != 3)
      status = info_write_exists(exists != 0, method, fp, report_text_path, opts, count_out);
    else
      status = info_xml_exists_layers(xml_param, count_out);
  } else if (ent_id == -1 && method == INFO_XML && ent_type == 3) {
    if (req && std::strcmp(req->data, "FEATURES") == 0)
      status = info_run_entity_data_types(-1, ent_type, e, req, method, fp, report_text_path, opts,
                                          count_out, xml_param);
    else
      status = info_xml_layers_data(e, req, method, fp, report_text_path, opts, count_out, xml_param);
  } else {
    // The root entity may have no path, and an empty string is passed in its place.
    status = info_run_entity_data_types(ent_id, ent_type, e ? e : "", req, method, fp, report_text_path,
                                        opts, count_out, xml_param);
  }
  if (status != 0) return status;

  // 15. End of the request.
  request_end();
  return 0;
}
