// Object list of an extracted Image tree: the objects in translation order
// with their job names, their lookup by name, the loop that translates them
// and the job matrix columns and rows of the translated pcbs and panels.
// The extraction is in tav_iimg.cpp; the translators of each kind elsewhere.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dml/dml.h"
#include "gen/gen.h"
#include "image/tav_iimg.h"
#include "image/tav_iimg_trans.h"
#include "tav_inp_api.h"
#include "tav_inp.h"

namespace {

// Shared by the build, lookup, translation and matrix steps. iimg_find_obj hands out pointers into
// this vector, so they hold only until it is rebuilt or cleared. Nothing may be appended while
// objects are being translated, since growth would move the elements.
std::vector<iimg_obj_struc> g_objs;

// The translated kinds in list order: type directory, display word, weight,
// entity type and the job name form.
struct obj_kind_row {
  // Copied to the object's type, which is also the index into iimg_translators.
  int kind;
  int img_type;
  const char *word;
  // Share of the progress bar: two pcbs and one panel make a total of 45000, of which the panel is
  // 5000.
  int weight;
  int ent_type;
  const char *name_fmt;
};
// Row order is translation order. Pcbs must stay ahead of panels, because a panel's step-repeat
// rows need the ids of pcbs that are already open and its layers come from their layer lists.
const obj_kind_row k_kinds[] = {
    {IIMG_SYMBOL, IMG_OBJ_SYMBOLS, "Symbol", 1, DML_ENT_TYPE_SYM, "is.%s"},
    {IIMG_APERTURE, IMG_OBJ_APERTURE, "Aperture", 1, DML_ENT_TYPE_SYM, "ia.%s"},
    {IIMG_PCB, IMG_OBJ_PCBS, "PCB", 20000, DML_ENT_TYPE_STP, "pcb.%s"},
    {IIMG_PANEL, IMG_OBJ_PANELS, "Panel", 5000, DML_ENT_TYPE_STP, "panel.%s"},
    {IIMG_WHEEL, IMG_OBJ_WHEELS, "Wheel", 5, DML_ENT_TYPE_WHL, "%s"},
};

const char *kind_word(int kind) {
  for (const obj_kind_row &r : k_kinds)
    if (r.kind == kind) return r.word;
  return "?";
}

// Lowercases only the part after the root and its slash, so the caller's path keeps its case. Only
// ASCII letters are changed.
std::string type_dir(const char *root, int img_type) {
  std::string d = std::string(root) + "/" + img_type_dir(img_type);
  for (size_t i = std::strlen(root) + 1; i < d.size(); i++)
    if (d[i] >= 'A' && d[i] <= 'Z') d[i] = static_cast<char>(d[i] - 'A' + 'a');
  return d;
}

int add_kind(int job, const char *root, const obj_kind_row &k) {
  std::string dir = type_dir(root, k.img_type);
  // An archive without this kind of object has no such directory, and the kind then adds nothing
  // to the list.
  if (gen__fs_file_type(dir.c_str()) != 2) return 0;
  char **names = nullptr;
  int count = 0;
  GEN_TRY(gen__fs_dir(dir.c_str(), "*", &names, &count, 0));
  int s = 0;
  for (int i = 0; i < count && !s; i++) {
    iimg_obj_struc o;
    o.type = k.kind;
    gen__str_ncpy(o.img_name, names[i], IMG_NAME_MAX);
    // Lowercased before img_path is composed, so on a case-sensitive file system the entries must
    // be in lower case on disk.
    gen__str_tolower2(o.img_name);
    std::snprintf(o.img_path, sizeof o.img_path, "%s/%s", dir.c_str(), o.img_name);
    o.ent_type = k.ent_type;
    std::snprintf(o.dml_name, sizeof o.dml_name, k.name_fmt, o.img_name);
    gen__str_ncpy(o.ent_name, k.word, sizeof o.ent_name - 1);
    o.weight = k.weight;
    int exists = 0, id = -1;
    s = dml__data_exists(k.ent_type, o.dml_name, job, 4, &exists, &id);
    // When the job already holds an entity of that type and name, the object takes a fresh name
    // instead of opening the existing entity. Later steps, the matrix columns included, use the
    // name stored here.
    if (!s && exists) {
      char unique[DML_NAME_LEN + 1];
      s = dml__data_duplicate_name(job, k.ent_type, o.dml_name, unique);
      if (!s) gen__str_ncpy(o.dml_name, unique, sizeof o.dml_name - 1);
    }
    if (!s) g_objs.push_back(o);
  }
  // The loop ends through s rather than by returning, so the names are freed on failure too.
  gen__str_list_text_free(names, count);
  return gen__log_status_check(s, __FILE__, __LINE__);
}

// Closes the entities the list opened (after a failure or a stop).
void close_opened() {
  // Relies on the opened flag that open_step sets. A close that fails is only logged, so the
  // remaining entities still get closed, and resetting the flag prevents a second close.
  for (iimg_obj_struc &o : g_objs) {
    if (!o.opened) continue;
    if (dml__data_close(o.id) != 0) gen__log_internal("dml__data_close(obj->id) == 0", __FILE__, __LINE__, IIMG_ERR_INTERNAL);
    o.opened = false;
    o.id = -1;
  }
}

} // namespace

std::vector<iimg_obj_struc> &iimg_objs() { return g_objs; }

void iimg_free_obj_list() { g_objs.clear(); }

int iimg_build_obj_list(int job, const char *root) {
  GEN_CHECK(GEN_PTR_OK(root), IIMG_ERR_INTERNAL);
  // Starts from an empty list on each call. A failure part way leaves the objects found so far,
  // and iimg_translate_objs clears them.
  iimg_free_obj_list();
  for (const obj_kind_row &k : k_kinds) GEN_TRY(add_kind(job, root, k));
  return 0;
}

// The name is compared without regard to case and the first match wins. On a miss *obj is null and
// an error is raised.
int iimg_find_obj(int type, const char *name, iimg_obj_struc **obj) {
  GEN_CHECK(GEN_PTR_OK(name) && GEN_PTR_OK(obj), IIMG_ERR_INTERNAL);
  *obj = nullptr;
  for (iimg_obj_struc &o : g_objs)
    if (o.type == type && gen__str_cmp_nc(o.img_name, name) == 0) {
      *obj = &o;
      return 0;
    }
  gen__err_ext(IIMG_ERR_NO_OBJECT, IIMG_MSG(1149, "object does not exist - %s"), name);
  return IIMG_ERR_NO_OBJECT;
}

// Builds the list, runs each object's translator, then adds the matrix entries. *break_p is only
// ever set to 1 here, so the caller must initialize it. A user stop without an error returns 0.
int iimg_translate_objs(int job, const char *root, int *break_p) {
  GEN_CHECK(GEN_PTR_OK(root) && GEN_PTR_OK(break_p), IIMG_ERR_INTERNAL);
  int s = iimg_build_obj_list(job, root);
  if (s) {
    iimg_free_obj_list();
    return gen__log_status_check(s, __FILE__, __LINE__);
  }
  int total = 0;
  for (const iimg_obj_struc &o : g_objs) total += o.weight;
  int stop = 0;
  // The flag is static and would otherwise carry a stop over from an earlier run.
  iimg_stopped() = false;
  gen__com_progress_frame_open(gen__nls_nlst(IIMG_MSG(1232, "Image entity ...")), total > 0 ? total : 1,
                               __FILE__, __LINE__, &stop);
  for (iimg_obj_struc &o : g_objs) {
    char text[301];
    std::snprintf(text, sizeof text, gen__nls_nlst(IIMG_MSG(1248, "Translating %s - %s")), kind_word(o.type),
                  o.img_name);
    gen__com_progress_title(text);
    gen__log_write_severity(2, "%s\n", text);
    gen__com_progress_step_open(text, o.weight, 0, __FILE__, __LINE__, &stop);
    if (!stop) s = iimg_translators[o.type](job, o);
    // A translator that was stopped returns 0 and leaves the news in this flag, so the status
    // alone does not show it.
    if (iimg_stopped()) stop = 1;
    // Closed before the break test, so that each opened step is paired with a close.
    gen__com_progress_step_close();
    if (s || stop) break;
  }
  gen__com_progress_frame_close();
  if (stop) *break_p = 1;
  // Matrix entries are added only after a complete run. An error from here also leads to
  // close_opened below, while after success the entities stay open.
  if (!s && !stop) s = iimg_add_matrix_rows(job);
  if (s || stop) close_opened();
  iimg_free_obj_list();
  return s ? gen__log_status_check(s, __FILE__, __LINE__) : 0;
}

int iimg_add_matrix_rows(int job) {
  int lst = -1;
  dml_prop_struc lp[] = {{"job_lstid", &lst}};
  GEN_TRY(dml__data_getv(job, lp, 1));
  // A job that reports no list id gets no matrix entries, and that counts as success.
  if (lst == -1) return 0;
  // Columns numbered from 1 in list order. A step of this job database gets
  // its column when it is made: such a column stays where it is.
  int col = 0;
  for (const iimg_obj_struc &o : g_objs) {
    if (o.type != IIMG_PCB && o.type != IIMG_PANEL) continue;
    // Counted before the lookup, so a step that already has a column still takes up a number: with
    // three steps and the second one found, the others are inserted at columns 1 and 3.
    col++;
    lst_elem have{};
    int found = 0;
    GEN_TRY(dml__lst_stp_name2struc(lst, o.dml_name, &have, &found));
    if (found) continue;
    GEN_TRY(dml__lst_insert_col(lst, col));
    lst_elem e{};
    e.type = DML_LST_COL;
    e.col = col;
    gen__str_ncpy(e.u.stp.name, o.dml_name, DML_NAME_LEN);
    GEN_TRY(dml__lst_set(lst, &e));
  }
  std::vector<const char *> names;
  for (const iimg_obj_struc &o : g_objs) {
    if (o.type != IIMG_PCB) continue;
    for (const iimg_layer_entry &l : o.layers) {
      bool seen = false;
      // Layers shared by several pcbs get one row, with names compared without regard to case. The
      // pointers lead into g_objs, which is not changed during this function.
      for (const char *n : names) seen |= gen__str_cmp_nc(n, l.name) == 0;
      if (!seen) names.push_back(l.name);
    }
  }
  if (names.empty()) return 0;
  std::vector<int> formats(names.size(), TAV_FORMAT_IMAGE);
  lst_elem *rows = nullptr;
  GEN_TRY(tav__inp_files2lst(job, names.data(), static_cast<int>(names.size()), formats.data(), 0, &rows));
  int s = 0;
  for (size_t i = 0; i < names.size() && !s; i++) {
    lst_elem have{};
    int found = 0;
    s = dml__lst_lyr_name2struc(lst, rows[i].u.lyr.name, &have, &found);
    // A row that is already in the matrix is left as it is.
    if (s || found) continue;
    // A row number of -1 means no position was proposed: the add call is given the field's
    // address, so that the element carries its row when it is set below.
    if (rows[i].row == -1) s = dml__lst_add_row2(lst, &rows[i].row);
    else s = dml__lst_insert_row(lst, rows[i].row);
    if (!s) s = dml__lst_set(lst, &rows[i]);
  }
  gen__mem_free(rows, 1, __FILE__, __LINE__);
  return gen__log_status_check(s, __FILE__, __LINE__);
}
