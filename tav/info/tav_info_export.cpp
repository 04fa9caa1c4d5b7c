// Exported functions of the info utility: the text and XML requests, the
// unique flag, and the lists of entity types, data types, parameters and
// options for the host's request dialog. Path resolution is tav_info_path.cpp.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "gen/gen.h"
#include "info/tav_info_int.h"

namespace {

// Temporary file of XML requests: made once per process, exclusively, with
// an unguessable name and mode 0600; truncated by every later request and
// removed when the process that made it ends.
std::string g_xml_temp;
// A forked child inherits the name and this id. Comparing the id with getpid() keeps the child's
// exit from removing the file its parent still uses.
pid_t g_xml_temp_owner = 0;
// Removes the file through the destructor of a static object. It must stay declared after
// g_xml_temp: statics of one file are destroyed in reverse order, so the string is still alive
// when the destructor reads it.
struct xml_temp_remover {
  ~xml_temp_remover() {
    if (!g_xml_temp.empty() && g_xml_temp_owner == getpid()) unlink(g_xml_temp.c_str());
  }
} g_xml_temp_remover;

// Gives an empty stream open for reading and writing, which the caller closes. The second attempt
// serves one case: the remembered file has vanished, the first pass forgets its name and the
// second makes a new one.
int xml_temp_open(FILE **fp) {
  *fp = nullptr;
  for (int attempt = 0; attempt < 2; attempt++) {
    if (g_xml_temp.empty()) {
      std::string tmpl = std::string(gen__tamix_get_tmp()) + "/info_XXXXXX";
      std::vector<char> name(tmpl.begin(), tmpl.end());
      // mkstemp writes the chosen name into its argument, which has to be a writable,
      // null-terminated array.
      name.push_back('\0');
      int fd = mkstemp(name.data());
      if (fd < 0) {
        gen__err_ext(INFO_ERR_OUTPUT, "unable to open the output file - %s", tmpl.c_str());
        return INFO_ERR_OUTPUT;
      }
      g_xml_temp = name.data();
      g_xml_temp_owner = getpid();
      *fp = fdopen(fd, "w+");
      // A failed fdopen leaves the descriptor open, so it is closed here. The name is kept, and a
      // later request reopens that file.
      if (!*fp) {
        close(fd);
        break;
      }
      return 0;
    }
    // Reopen the name made earlier: never through a link, and only while it
    // is still ours; a file removed meanwhile is made again.
    int fd = open(g_xml_temp.c_str(), O_RDWR | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    // A missing file is the one failure worth another attempt. Others, such as a link in its
    // place, end in the error below.
    if (fd < 0 && errno == ENOENT) {
      g_xml_temp.clear();
      continue;
    }
    if (fd >= 0) {
      *fp = fdopen(fd, "w+");
      if (*fp) return 0;
      close(fd);
    }
    break;
  }
  gen__err_ext(INFO_ERR_OUTPUT, "unable to open the output file - %s", g_xml_temp.c_str());
  return INFO_ERR_OUTPUT;
}

// Growth of the name lists: by 10 while twice the capacity is below 10, else
// by twice the capacity, at most by 1,000,000.
int grow_step(int cap) {
  if (cap * 2 < 10) return 10;
  return cap * 2 > 1000000 ? 1000000 : cap * 2;
}

// Appends a copy of name. The list, count and capacity are updated after the allocation they
// depend on has succeeded, so after a failure the caller can still pass list and count to
// free_names.
int add_name(char ***list, int *count, int *cap, const char *name) {
  if (*count == *cap) {
    // The step is added to the capacity, it does not replace it: from 0 the capacities are 10, 30,
    // 90, 270.
    int ncap = *cap + grow_step(*cap);
    void *p = gen__mem_realloc(*list, sizeof(char *) * static_cast<size_t>(ncap), 1, __FILE__, __LINE__);
    GEN_CHECK(p != nullptr, INFO_ERR_MEMORY);
    *list = static_cast<char **>(p);
    *cap = ncap;
  }
  char *copy = gen__str_dup_fn(name, __FILE__, __LINE__);
  GEN_CHECK(copy != nullptr, INFO_ERR_MEMORY);
  (*list)[(*count)++] = copy;
  return 0;
}

// Releases the copies made by add_name and then the array. A null list is accepted, which covers a
// failure before the first growth.
void free_names(char **list, int count) {
  if (!list) return;
  for (int i = 0; i < count; i++) gen__mem_free(list[i], 1, __FILE__, __LINE__);
  gen__mem_free(list, 1, __FILE__, __LINE__);
}

// The result points into the static table and is not to be freed. Null means that no row has the
// name.
const ent_def *ent_by_name(const char *name) {
  for (const ent_def &e : info_ent_defs)
    if (info_str_eq_nc(e.name, name)) return &e;
  return nullptr;
}

// A missing key is false. A number is true unless it is 0, and other text is true for the three
// words below: "2" gives true, "0" and "2x" give false.
bool cfg_flag(const char *key) {
  char text[64];
  int found = 0;
  gen__cfg_get(key, text, sizeof text, &found);
  if (!found) return false;
  char *end = nullptr;
  long n = std::strtol(text, &end, 10);
  // The first test rejects text without digits, the second a number followed by something else.
  // Both go on to the word comparison.
  if (end != text && *end == '\0') return n != 0;
  return info_str_eq_nc(text, "yes") || info_str_eq_nc(text, "on") || info_str_eq_nc(text, "true");
}

// Parameter or option names of a data type (which 0 parameters, 1 options).
int names_of(const char *entity, const char *data_type, char ***list_out, int *count_out, int which) {
  GEN_CHECK(GEN_PTR_OK(list_out) && GEN_PTR_OK(count_out), INFO_ERR_INTERNAL);
  *list_out = nullptr;
  *count_out = 0;
  const ent_def *e = ent_by_name(entity);
  GEN_CHECK(e != nullptr, INFO_ERR_INTERNAL);
  // An entity without data types answers with an empty list before the data type is looked at. For
  // other entities an unknown data type is an error.
  if (!e->defs) return 0;
  const data_def *row = nullptr;
  for (const data_def *d = e->defs; d->str; d++)
    if (info_str_eq_nc(d->str, data_type)) {
      row = d;
      break;
    }
  GEN_CHECK(row != nullptr, INFO_ERR_INTERNAL);
  char **list = nullptr;
  int count = 0, cap = 0;
  if (which == 0 && row->params)
    for (const param_def *p = row->params; p->str; p++)
      if (int s = add_name(&list, &count, &cap, p->str)) {
        // A partial list is not handed out: it is freed here and the outputs keep null and 0.
        free_names(list, count);
        return s;
      }
  if (which == 1 && row->options)
    for (const option_def *o = row->options; o->str; o++)
      if (int s = add_name(&list, &count, &cap, o->str)) {
        free_names(list, count);
        return s;
      }
  *list_out = list;
  *count_out = count;
  return 0;
}

} // namespace

extern "C" {

int tav__info(const char *args, int units, FILE *fp, tav_info_open_job_cb open_job_cb,
              const char *report_text_path) try {
  info_open_job_cb = open_job_cb;
  // Marks the request as text. The value is shared state read during the run, so it has to be set
  // before info_run_request.
  state.xml_id = -1;
  return info_run_request(args, units, fp, report_text_path, 0, nullptr);
} GEN_CATCH(INFO_ERR_MEMORY, INFO_ERR_INTERNAL)

int tav__info_xml(const char *args, int units, int xml_id, int info_opts, int *count_out,
                  tav_info_open_job_cb open_job_cb) try {
  GEN_CHECK(xml_id >= 0, INFO_ERR_INTERNAL);
  state.xml_id = xml_id;
  FILE *fp = nullptr;
  if (int s = xml_temp_open(&fp)) {
    // Back to the text mark, as no request runs when the file cannot be opened.
    state.xml_id = -1;
    return s;
  }
  info_open_job_cb = open_job_cb;
  // Cleared before the run, so the caller reads 0 if the request fails before it counts anything.
  if (count_out) *count_out = 0;
  int status = info_run_request(args, units, fp, nullptr, info_opts, count_out);
  // Closing flushes the XML to disk. The file itself stays, under the name the next request will
  // truncate and reuse.
  std::fclose(fp);
  state.xml_id = -1;
  return status;
} GEN_CATCH(INFO_ERR_MEMORY, INFO_ERR_INTERNAL)

int tav__info_xml_set_unique_flag(int flag) try {
  info_xml_unique = static_cast<unsigned char>(flag);
  // Returns the flag as stored after the cast, not the argument.
  return info_xml_unique;
} GEN_CATCH(INFO_ERR_MEMORY, INFO_ERR_INTERNAL)

int tav__info_get_entity_types(tav_info_ent_type_struc **list_out, int *count_out) try {
  GEN_CHECK(GEN_PTR_OK(list_out) && GEN_PTR_OK(count_out), INFO_ERR_INTERNAL);
  *list_out = nullptr;
  *count_out = 0;
  // Sized for all entity definitions, though those without data types are skipped, so count may
  // end below the allocated number.
  auto *list = static_cast<tav_info_ent_type_struc *>(
      gen__mem_calloc(INFO_NUM_ENT_DEFS, sizeof(tav_info_ent_type_struc), 1, __FILE__, __LINE__));
  GEN_CHECK(list != nullptr, INFO_ERR_MEMORY);
  int count = 0;
  for (const ent_def &e : info_ent_defs) {
    if (!e.defs) continue;
    list[count].name = gen__str_dup_fn(e.name, __FILE__, __LINE__);
    if (!list[count].name) {
      // The entry at count has no name yet, so freeing the ones before it is enough.
      for (int i = 0; i < count; i++) gen__mem_free(list[i].name, 1, __FILE__, __LINE__);
      gen__mem_free(list, 1, __FILE__, __LINE__);
      return gen__log_internal("(name) != ((void *)0)", __FILE__, __LINE__, INFO_ERR_MEMORY);
    }
    list[count].ent_type = e.ent_type;
    count++;
  }
  *list_out = list;
  *count_out = count;
  return 0;
} GEN_CATCH(INFO_ERR_MEMORY, INFO_ERR_INTERNAL)

int tav__info_get_data_types(const char *entity, tav_info_data_type_struc **list_out, int *count_out) try {
  GEN_CHECK(GEN_PTR_OK(list_out) && GEN_PTR_OK(count_out), INFO_ERR_INTERNAL);
  *list_out = nullptr;
  *count_out = 0;
  const ent_def *e = ent_by_name(entity);
  GEN_CHECK(e != nullptr, INFO_ERR_INTERNAL);
  // The configuration is read for entity type 0 alone, as the setting has no effect on the others.
  bool show_obsolete = e->ent_type == 0 && cfg_flag("show_obsolete_entities");
  if (!e->defs) return 0;
  tav_info_data_type_struc *list = nullptr;
  int count = 0, cap = 0;
  // Works on list, count and cap by reference. The count rises after the name is copied, so on
  // failure the clean-up below meets complete entries only.
  auto add = [&](const char *name, unsigned char serial) -> int {
    if (count == cap) {
      int ncap = cap + grow_step(cap);
      void *p = gen__mem_realloc(list, sizeof(tav_info_data_type_struc) * static_cast<size_t>(ncap), 1,
                                 __FILE__, __LINE__);
      GEN_CHECK(p != nullptr, INFO_ERR_MEMORY);
      list = static_cast<tav_info_data_type_struc *>(p);
      cap = ncap;
    }
    list[count].name = gen__str_dup_fn(name, __FILE__, __LINE__);
    GEN_CHECK(list[count].name != nullptr, INFO_ERR_MEMORY);
    list[count].serial = serial;
    count++;
    return 0;
  };
  int s = 0;
  for (const data_def *d = e->defs; d->str && s == 0; d++) {
    if (e->ent_type == 0 && !show_obsolete && (d->udata == 2 || d->udata == 3)) continue;
    // A row gets serial 1 when it is an array and can be asked element by element. An array row
    // with list_act but no act gets 0.
    unsigned char serial = d->array && !(d->list_act && !d->act) ? 1 : 0;
    s = add(d->str, serial);
  }
  // Added to what the table holds, so an entity with definitions offers at least this data type,
  // even if all its rows are hidden.
  if (s == 0) s = add("EXISTS", 0);
  if (s) {
    for (int i = 0; i < count; i++) gen__mem_free(list[i].name, 1, __FILE__, __LINE__);
    gen__mem_free(list, 1, __FILE__, __LINE__);
    return s;
  }
  *list_out = list;
  *count_out = count;
  return 0;
} GEN_CATCH(INFO_ERR_MEMORY, INFO_ERR_INTERNAL)

int tav__info_get_parameters(const char *entity, const char *data_type, char ***list, int *count) try {
  return names_of(entity, data_type, list, count, 0);
} GEN_CATCH(INFO_ERR_MEMORY, INFO_ERR_INTERNAL)

int tav__info_get_options(const char *entity, const char *data_type, char ***list, int *count) try {
  return names_of(entity, data_type, list, count, 1);
} GEN_CATCH(INFO_ERR_MEMORY, INFO_ERR_INTERNAL)

} // extern "C"
