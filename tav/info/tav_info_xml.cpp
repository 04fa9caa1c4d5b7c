// XML answers of the info utility: data, value, parameter and count nodes in
// the host's current XML document, the unique form, the read-back of free
// text, the XML parameter string and the layer lists of XML layer requests.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dml/dml.h"
#include "gen/gen.h"
#include "info/tav_info_int.h"
#include "xml/xml.h"
#include "qtxmlif/qtxmlif.h"

// Nonzero selects the unique form, in which the data name itself becomes the element name. At zero
// a writer opens a "data" element and puts the name into its "name" attribute.
unsigned char info_xml_unique = 0;

namespace {

// Balance of node_open against node_close. Writers set it to 0 at the start and check for 0 at the
// end, so a path that forgets a close ends in INFO_ERR_INTERNAL. Nodes opened straight through
// gen__qtxmlif_open_node are not counted.
int debug_node_count = 0;

// A null or empty value is written as two quote characters, so an empty answer still shows up as
// text in the document.
const char *xml_text(const char *v) { return (v && *v) ? v : "\"\""; }

int node_open(const char *name) {
  GEN_TRY(gen__qtxmlif_open_node(name));
  debug_node_count++;
  return 0;
}

int node_close() {
  GEN_TRY(gen__qtxmlif_close_node());
  debug_node_count--;
  return 0;
}

// Opens a data node; with a value it is closed again at once.
int info_xml_data_node(const char *name, const char *value, int unique, int info_opts) {
  // Without bit 1 nothing is opened. The matching info_xml_close_node tests the same bit, so both
  // calls need the same info_opts or the document loses its nesting.
  if (!(info_opts & 1)) return 0;
  if (unique) {
    GEN_TRY(node_open(name));
  } else {
    GEN_TRY(node_open("data"));
    GEN_TRY(gen__qtxmlif_add_attr("name", name));
  }
  // Null and "" differ here: null leaves the node open for parameters or values to follow, while
  // "" writes the two-quote value and closes the node.
  if (value) {
    GEN_TRY(gen__qtxmlif_add_attr("val", xml_text(value)));
    GEN_TRY(node_close());
  }
  return 0;
}

// In the unique form the parameter name becomes the attribute name, as in width="5". Otherwise a
// "param" element carries it as name="width" val="5". Both branches leave one level open for the
// shared close below.
int info_xml_param(const char *name, const char *value, int unique, int info_opts) {
  if (!(info_opts & 1)) return 0;
  if (unique) {
    GEN_TRY(gen__qtxmlif_open_level());
    GEN_TRY(gen__qtxmlif_add_attr(name, xml_text(value)));
  } else {
    GEN_TRY(gen__qtxmlif_open_node("param"));
    GEN_TRY(gen__qtxmlif_add_attr("name", name));
    GEN_TRY(gen__qtxmlif_add_attr("val", xml_text(value)));
  }
  GEN_TRY(gen__qtxmlif_close_node());
  return 0;
}

// Writes one value, either as a "val" attribute or as the text of a "val" element. The level is
// opened and closed within the call, so debug_node_count stays unchanged.
int info_xml_val(const char *value, bool as_attr, int info_opts) {
  if (!(info_opts & 1)) return 0;
  if (as_attr) {
    GEN_TRY(gen__qtxmlif_open_level());
    GEN_TRY(gen__qtxmlif_add_attr("val", xml_text(value)));
  } else {
    GEN_TRY(gen__qtxmlif_open_node("val"));
    GEN_TRY(gen__qtxmlif_add_text(xml_text(value)));
  }
  GEN_TRY(gen__qtxmlif_close_node());
  return 0;
}

int info_xml_close_node(int info_opts) {
  if (!(info_opts & 1)) return 0;
  return node_close();
}

// The slots of an element run parallel to the params array: slot k holds the pool index of the
// value for params[k]. Callers without params read slot 0.
const char *value_of(const param_str &e, int slot) { return info_pool_str(e.slot[slot]); }

// Each element becomes a node named after its own "name" value, with the other selected parameters
// as attributes, all inside one outer node called data. info_write_xml comes here only with bit 1
// set, which is why the outer node is opened without testing info_opts.
int info_write_xml_by_name(const char *data, const param_def *params, const param_str *elements,
                           int count, int info_opts, bool check_attr, int *count_out) {
  (void)check_attr;
  GEN_CHECK(GEN_PTR_OK(params) && count >= 1 && GEN_PTR_OK(elements) && state.xml_id >= 0,
            INFO_ERR_INTERNAL);
  debug_node_count = 0;
  GEN_TRY(node_open(data));
  for (int i = 0; i < count; i++) {
    // The name has to be among the selected parameters. An element without it has nothing to name
    // its node and is passed over.
    int name_ix = -1;
    for (int k = 0; params[k].str; k++)
      if (params[k].selected && info_str_eq_nc(params[k].str, "name")) {
        name_ix = k;
        break;
      }
    if (name_ix < 0) continue;
    // The converted name can grow by one leading '_' at most, so the text length plus 3 also
    // covers the terminator: "1st" needs 5 bytes for "_1st" and gets 6. The string keeps its
    // padding zeros, hence c_str() below.
    std::string node(std::strlen(value_of(elements[i], name_ix)) + 3, '\0');
    info_xml_node_name(value_of(elements[i], name_ix), node.data(), node.size());
    GEN_TRY(info_xml_data_node(node.c_str(), nullptr, 1, info_opts));
    for (int k = 0; params[k].str; k++)
      if (params[k].selected && k != name_ix)
        GEN_TRY(info_xml_param(params[k].str, value_of(elements[i], k), 1, info_opts));
    GEN_TRY(info_xml_close_node(info_opts));
  }
  GEN_TRY(node_close());
  // The count goes into a node of its own, written after the outer node is closed and therefore
  // beside it, not inside.
  GEN_TRY(info_xml_data_count(data, count, 1, info_opts, count_out));
  GEN_CHECK(debug_node_count == 0, INFO_ERR_INTERNAL);
  return 0;
}

// Values of one parameter of the XML parameter string, split by the caller's
// separator; an owned list freed with free_values.
void free_values(char **values, int count) {
  // Accepting null lets layer_list destroy itself when no names were ever split. The count must
  // cover just the entries that were allocated.
  if (!values) return;
  for (int i = 0; i < count; i++) gen__mem_free(values[i], 1, __FILE__, __LINE__);
  gen__mem_free(values, 1, __FILE__, __LINE__);
}

// n separators give n + 1 parts, empty ones included: "a;;b" yields "a", "" and "b", and an empty
// text yields one empty string. The outputs are set on success only, and the caller then owns the
// list.
int split_values(const char *text, char separator, char ***values, int *count) {
  std::vector<std::string> parts;
  std::string cur;
  for (const char *p = text; *p; p++) {
    if (*p == separator) {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur += *p;
    }
  }
  parts.push_back(cur);
  char **list = static_cast<char **>(gen__mem_calloc(parts.size(), sizeof(char *), 1, __FILE__, __LINE__));
  if (!list) return INFO_ERR_MEMORY;
  for (size_t i = 0; i < parts.size(); i++) {
    list[i] = static_cast<char *>(gen__mem_malloc(parts[i].size() + 1, 1, __FILE__, __LINE__));
    if (!list[i]) {
      // Entries 0 to i - 1 hold strings at this point, so i is the count to free along with the
      // list itself.
      free_values(list, static_cast<int>(i));
      return INFO_ERR_MEMORY;
    }
    std::memcpy(list[i], parts[i].c_str(), parts[i].size() + 1);
  }
  *values = list;
  *count = static_cast<int>(parts.size());
  return 0;
}

// First two names of the request's entity path: job and step.
int path_job_step(std::string &job, std::string &step) {
  std::string path(state.report_entity);
  std::vector<std::string> names;
  size_t start = 0;
  // The test is <= so that a path ending in '/' gets one last pass with an empty name, which the
  // trimming then drops.
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    std::string name = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    size_t b = name.find_first_not_of(" \t"), e = name.find_last_not_of(" \t");
    // Blank segments are not kept, so "/job1// pcb /top" gives job1, pcb and top.
    if (b != std::string::npos) names.push_back(name.substr(b, e - b + 1));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  // A path with fewer than two names, such as "job1/", is an error and not a "no" answer.
  GEN_CHECK(path.find('/') != std::string::npos && names.size() >= 2, INFO_ERR_INTERNAL);
  job = names[0].substr(0, DML_NAME_LEN);
  step = names[1].substr(0, DML_NAME_LEN);
  return 0;
}

} // namespace

// Turns any text into an XML element name and terminates it within size bytes. For example "1.5mm"
// becomes "_1-5mm", "+5V" becomes "_5V" and "a b" becomes "a_b".
void info_xml_node_name(const char *text, char *name, size_t size) {
  if (!name || size == 0) return;
  size_t i = 0, o = 0;
  const size_t len = text ? std::strlen(text) : 0;
  for (; text && text[i] && o + 1 < size; i++) {
    char c = text[i];
    // A whole UTF-8 character is a name character as it is; a byte of no
    // character becomes '_' below.
    if (static_cast<unsigned char>(c) >= 0x80) {
      size_t n = tav__xml_char_len(reinterpret_cast<const unsigned char *>(text) + i, len - i);
      if (n > 0) {
        // A character that does not fit together with the terminator ends the name, so a multibyte
        // character is never cut in half.
        if (o + n >= size) break;
        std::memcpy(name + o, text + i, n);
        o += n;
        // The loop's own i++ steps over the last byte of the character.
        i += n - 1;
        continue;
      }
    }
    if (c == '.' || c == '+' || c == ';' || c == ':') c = (i == 0) ? '_' : '-';
    // What is still no name character of XML becomes '_'; a name starts
    // with a letter or '_'.
    unsigned char u = static_cast<unsigned char>(c);
    bool letter = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_';
    bool more = (u >= '0' && u <= '9') || u == '-' || u == '.';
    // A replaced character is itself '_', which may start a name, so it needs no prefix. A digit
    // or '-' in first place does.
    if (!letter && !more) c = '_';
    else if (o == 0 && !letter) {
      name[o++] = '_';
      // The prefix may have taken the last free byte. With size 2 the name ends as "_" and the
      // character itself is dropped.
      if (o + 1 >= size) break;
    }
    name[o++] = c;
  }
  // Null or empty text gives "_", since an element cannot have an empty name.
  if (o == 0 && size > 1) name[o++] = '_';
  name[o] = '\0';
}

int info_xml_data_count(const char *name, int count, int unique, int info_opts, int *count_out) {
  // The number is handed back even when bit 2 is not set and no count node is written.
  if (count_out) *count_out = count;
  if (!(info_opts & 2)) return 0;
  if (unique) {
    GEN_TRY(gen__qtxmlif_open_node(name));
  } else {
    GEN_TRY(gen__qtxmlif_open_node("data"));
    GEN_TRY(gen__qtxmlif_add_attr("name", name));
  }
  char text[32];
  std::snprintf(text, sizeof text, "%d", count);
  GEN_TRY(gen__qtxmlif_add_attr("data_count", text));
  GEN_TRY(gen__qtxmlif_close_node());
  return 0;
}

// The layout depends on count and params: no elements give an empty value, one plain value goes
// into the node's "val" attribute, several plain values become "val" children, and elements with
// params get a node each.
int info_write_xml(const char *data, const param_def *params, int array, int serial,
                   const param_str *elements, int count, int info_opts, int *count_out) {
  (void)array;
  (void)serial;
  GEN_CHECK(GEN_PTR_OK(data) && count >= 0 && state.xml_id >= 0, INFO_ERR_INTERNAL);
  GEN_CHECK(count == 0 || GEN_PTR_OK(elements), INFO_ERR_INTERNAL);
  int unique = info_xml_unique;
  // Without bit 1 even ATTR and CHK_ATTR take the general path, where the node calls do nothing
  // and just the count is written.
  if (unique && count >= 1 && params && (info_opts & 1) &&
      (std::strcmp(data, "ATTR") == 0 || std::strcmp(data, "CHK_ATTR") == 0))
    return info_write_xml_by_name(data, params, elements, count, info_opts,
                                  std::strcmp(data, "CHK_ATTR") == 0, count_out);
  debug_node_count = 0;
  if (count == 0) {
    GEN_TRY(info_xml_data_node(data, "", unique, info_opts));
    GEN_TRY(info_xml_data_count(data, 0, unique, info_opts, count_out));
  } else if (!params && count == 1) {
    GEN_TRY(info_xml_data_node(data, value_of(elements[0], 0), unique, info_opts));
    GEN_TRY(info_xml_data_count(data, 1, unique, info_opts, count_out));
  } else if (!params) {
    GEN_TRY(info_xml_data_node(data, nullptr, unique, info_opts));
    for (int i = 0; i < count; i++) GEN_TRY(info_xml_val(value_of(elements[i], 0), false, info_opts));
    GEN_TRY(info_xml_close_node(info_opts));
    GEN_TRY(info_xml_data_count(data, count, unique, info_opts, count_out));
  } else {
    // The count means different things: for a single element it is the number of selected
    // parameters, for several it is the number of elements that have one. One element with 3
    // selected parameters reports 3, four such elements report 4.
    int with_params = 0, selected = 0;
    for (int i = 0; i < count; i++) {
      GEN_TRY(info_xml_data_node(data, nullptr, unique, info_opts));
      int n = 0;
      for (int k = 0; params[k].str; k++)
        if (params[k].selected) {
          GEN_TRY(info_xml_param(params[k].str, value_of(elements[i], k), unique, info_opts));
          // Counted outside info_xml_param, so the number is right even if bit 1 is off and no
          // parameter is written.
          n++;
        }
      GEN_TRY(info_xml_close_node(info_opts));
      if (n > 0) with_params++;
      selected = n;
    }
    GEN_TRY(info_xml_data_count(data, count == 1 ? selected : with_params, unique, info_opts, count_out));
  }
  GEN_CHECK(debug_node_count == 0, INFO_ERR_INTERNAL);
  return 0;
}

// Bit 1 is passed as a constant, so the answer is written whatever options the request carried.
int info_xml_exists(const char *answer) {
  debug_node_count = 0;
  GEN_TRY(info_xml_data_node("EXISTS", answer, info_xml_unique, 1));
  return 0;
}

int info_xml_free_text(FILE *fp, const char *data, int info_opts, int *count_out) {
  GEN_CHECK(GEN_PTR_OK(fp) && GEN_PTR_OK(data), INFO_ERR_INTERNAL);
  bool meas = std::strcmp(data, "MEAS") == 0;
  // Only these two texts are read back into XML items; the other free texts
  // (profile, reports, result files) have no XML form: a refusal, not a fault.
  if (!meas && std::strcmp(data, "FEATURES") != 0) {
    gen__err_ext(INFO_ERR_INTERNAL, "data type %s has no XML answer", data);
    return INFO_ERR_INTERNAL;
  }
  // The position after the flush marks where the written text ends. It must be read before the
  // rewind, which also allows the stream to switch from writing to reading.
  std::fflush(fp);
  long end = std::ftell(fp);
  std::rewind(fp);
  int unique = info_xml_unique;
  debug_node_count = 0;
  GEN_TRY(info_xml_data_node(data, nullptr, unique, info_opts));
  // Whole lines of what this data type wrote; of FEATURES only the record
  // lines ("#L", "#P", "#A", "#T", "#B", "#S" and the contour's "#O...").
  int items = 0;
  long done = 0;
  char *line = nullptr;
  size_t cap = 0;
  int status = 0;
  // A failed ftell gives -1, which end > 0 turns into an empty answer.
  while (status == 0 && end > 0 && done < end) {
    ssize_t got = getline(&line, &cap, fp);
    if (got <= 0) break;
    // A line that runs past the end mark is cut there: with end 100, done 90 and a line of 25
    // bytes, 10 bytes are kept.
    if (done + got > end) {
      got = end - done;
      line[got] = '\0';
    }
    done += got;
    if (meas) {
      status = info_xml_val(line, false, info_opts);
      items++;
    } else if (line[0] == '#' && line[1] && std::strchr("LPATBSO", line[1])) {
      // The marker's two characters are skipped, so "#P 1 2" gives " 1 2". The test of line[1] is
      // needed because strchr also matches the terminating zero.
      status = info_xml_val(line + 2, false, info_opts);
      items++;
    }
  }
  // getline allocates with malloc, so the buffer goes back through std::free and not
  // gen__mem_free. Freeing before the status test covers the failing path too.
  std::free(line);
  if (status) return gen__log_status_check(status, __FILE__, __LINE__);
  GEN_TRY(info_xml_close_node(info_opts));
  GEN_TRY(info_xml_data_count(data, items, unique, info_opts, count_out));
  GEN_CHECK(debug_node_count == 0, INFO_ERR_INTERNAL);
  std::rewind(fp);
  return 0;
}

// Finds one item of the parameter string and splits its value. By default '|' ends an item and ';'
// parts its values: "layers=top;bot|x=1" gives "top" and "bot" for "layers". An item without a
// usable value sets found but leaves count at 0.
int info_xml_param_values(char *param_string, const char *name, char ***values, int *count,
                          char separator, bool *found) {
  GEN_CHECK(state.output_method == 4, INFO_ERR_INTERNAL);
  GEN_CHECK(GEN_PTR_OK(values) && GEN_PTR_OK(count) && GEN_PTR_OK(found) && GEN_PTR_OK(name),
            INFO_ERR_INTERNAL);
  *found = false;
  *values = nullptr;
  *count = 0;
  if (!param_string) return 0;
  char list_sep = separator ? separator : ';';
  char item_end = separator ? separator : '|';
  char *at = std::strstr(param_string, name);
  if (!at) return 0;
  *found = true;
  char *value = nullptr;
  char *p = at;
  for (; *p && *p != item_end; p++)
    if (*p == '=') {
      if (value) return 0;   // a second '=' in the item
      value = p + 1;
    }
  if (!value || *value == '\0' || *value == '|') return 0;
  // The item is ended inside the caller's string, so param_string must be writable and is left
  // shortened afterwards.
  if (*p) *p = '\0';
  GEN_TRY(split_values(value, list_sep, values, count));
  return 0;
}

// Looks up the step of the request's path and splits the "layers" item. On success copy and names
// belong to the caller; outputs are preset so that layer_list can clean up after an early return.
int info_xml_layers_param(const char *xml_param, char **copy, char ***names, int *num_names, int *stpid) {
  GEN_CHECK(GEN_PTR_OK(copy) && GEN_PTR_OK(names) && GEN_PTR_OK(num_names) && GEN_PTR_OK(stpid),
            INFO_ERR_INTERNAL);
  *copy = nullptr;
  *names = nullptr;
  *num_names = 0;
  *stpid = -1;
  std::string job, step;
  GEN_TRY(path_job_step(job, step));
  int exists = 0, jobid = -1;
  GEN_TRY(dml__data_exists(0, job.c_str(), -1, 0, &exists, &jobid));
  GEN_CHECK(exists && jobid != -1, INFO_ERR_INTERNAL);
  int id = -1;
  exists = 0;
  // The step is searched below the job id found just before, so the two lookups cannot change
  // places.
  GEN_TRY(dml__data_exists(1, step.c_str(), jobid, 0, &exists, &id));
  GEN_CHECK(exists && id != -1, INFO_ERR_INTERNAL);
  *stpid = id;
  const char *src = xml_param ? xml_param : "";
  size_t n = std::strlen(src);
  // info_xml_param_values writes a zero into its input, so it works on this copy and the const
  // xml_param stays whole.
  char *c = static_cast<char *>(gen__mem_malloc(n + 1, 1, __FILE__, __LINE__));
  GEN_CHECK(c != nullptr, INFO_ERR_MEMORY);
  std::memcpy(c, src, n + 1);
  *copy = c;
  bool found = false;
  int s = info_xml_param_values(c, "layers", names, num_names, 0, &found);
  if (s) {
    // The copy is freed and the pointer cleared, otherwise the caller's layer_list would free it a
    // second time.
    gen__mem_free(c, 1, __FILE__, __LINE__);
    *copy = nullptr;
    return gen__log_status_check(s, __FILE__, __LINE__);
  }
  return 0;
}

namespace {
// Owns what info_xml_layers_param returns, so the early returns taken on errors also free it.
struct layer_list {
  char *copy = nullptr;
  char **names = nullptr;
  int num = 0;
  int stpid = -1;
  ~layer_list() {
    free_values(names, num);
    if (copy) gen__mem_free(copy, 1, __FILE__, __LINE__);
  }
};
} // namespace

int info_xml_exists_layers(const char *xml_param, int *count_out) {
  // A path whose job or step is missing answers "no", as the plain methods do.
  std::string job, step;
  GEN_TRY(path_job_step(job, step));
  int exists = 0, jobid = -1;
  GEN_TRY(dml__data_exists(0, job.c_str(), -1, 0, &exists, &jobid));
  if (exists && jobid != -1) {
    // Cleared so that the job's result cannot pass for the step's.
    exists = 0;
    int id = -1;
    GEN_TRY(dml__data_exists(1, step.c_str(), jobid, 0, &exists, &id));
    if (id == -1) exists = 0;
  }
  if (!exists || jobid == -1) return info_xml_exists("no");
  layer_list ll;
  GEN_TRY(info_xml_layers_param(xml_param, &ll.copy, &ll.names, &ll.num, &ll.stpid));
  int count = 0;
  for (int i = 0; i < ll.num; i++) {
    // Doubled or trailing separators leave empty names, which are no layers and are not looked up.
    if (!ll.names[i][0]) continue;
    int exists = 0, id = -1;
    GEN_TRY(dml__data_exists(3, ll.names[i], ll.stpid, 0, &exists, &id));
    if (exists) count++;
  }
  // Option 2 is fixed: the answer is the number of named layers that exist, never a list.
  // "top;;zz" with just top present gives 1.
  GEN_TRY(info_xml_data_count("LAYERS", count, info_xml_unique, 2, count_out));
  return 0;
}

// Runs the requested data types once for each named layer that exists in the step, each run
// wrapped in its own node. Unknown layers are skipped without an error.
int info_xml_layers_data(const char *path, const data_req *req, int method, FILE *fp,
                         const char *report_text_path, int info_opts, int *count_out,
                         const char *xml_param) {
  (void)path;
  layer_list ll;
  GEN_TRY(info_xml_layers_param(xml_param, &ll.copy, &ll.names, &ll.num, &ll.stpid));
  int unique = info_xml_unique;
  if (ll.num == 0) {
    GEN_TRY(info_xml_data_count("EXTENDED_LAYER_DATA", 0, unique, 2, nullptr));
    return 0;
  }
  std::string job, step;
  GEN_TRY(path_job_step(job, step));
  int written = 0;
  for (int i = 0; i < ll.num; i++) {
    if (!ll.names[i][0]) continue;
    int exists = 0, id = -1;
    GEN_TRY(dml__data_exists(3, ll.names[i], ll.stpid, 0, &exists, &id));
    if (!exists) continue;
    // Opened past node_open, because the writers in this code reset debug_node_count to 0 and an
    // enclosing node counted there would be lost.
    GEN_TRY(gen__qtxmlif_open_node("EXTENDED_LAYER_DATA"));
    GEN_TRY(info_xml_param("LAYER", ll.names[i], 1, 1));
    std::string layer_path = job + "/" + step + "/" + ll.names[i];
    GEN_TRY(info_run_entity_data_types(id, 3, layer_path.c_str(), req, method, fp, report_text_path,
                                       info_opts, count_out, xml_param));
    GEN_TRY(gen__qtxmlif_close_node());
    written++;
  }
  // The total goes to the document only. Null is passed so that it does not overwrite what the
  // layer runs stored in count_out.
  GEN_TRY(info_xml_data_count("EXTENDED_LAYER_DATA", written, unique, 2, nullptr));
  return 0;
}
