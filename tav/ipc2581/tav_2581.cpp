// Export driver of the IPC-2581 writer: run state, the order of the
// document's top-level sections, the feature net lookup. The emitter is in
// tav_2581_emit.cpp, the sections in the other tav_2581_*.cpp files.
#include "ipc2581/tav_2581.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <new>
#include <cstring>
#include <string>

#include "dml/dml_eda.h"
#include "gen/gen.h"
#include "ipc2581/tav_2581_int.h"
#include "tav_units.h"
#include "tav_writer.h"

namespace i2581w {
// Run state that the writer's section files share: ipc2581w_init allocates it and close_state
// frees it and sets it back to null, so it is valid only during one export.
out_state_struc *out_state = nullptr;
}

namespace {
// The writer's frame: the document is opened through it (a temporary file of
// the output folder that takes the document's name only when complete and on
// disk), and it removes the document of a run that fails or is stopped.
tav_writer_struc i2581w_frame = {"tav_2581", I2581W_ERR_CHECK, I2581W_ERR_STOP, nullptr, 0, 0, {}};
constexpr const char *I2581W_PROGRESS = "IPC-2581 ...";

// Copies src into a field of len characters; a longer text is a failed check,
// reported and cut, and the export goes on.
void copy_field(char *dst, const char *src, size_t len, const char *what) {
  // len does not count the terminator, so dst must hold len + 1 bytes: a text of exactly len
  // characters passes unreported and its terminator goes to dst[len].
  if (std::strlen(src) > len) {
    gen__log_write_severity("INTERNAL", "(%s) at %s %d\n", what, "tav_2581", __LINE__);
    gen__err_sound();
  }
  size_t n = std::min(std::strlen(src), len);
  std::memcpy(dst, src, n);
  dst[n] = '\0';
}

// Grows an array of out_state to hold need entries: by the larger of need and
// twice the capacity, the doubling step capped at 1,000,000 entries.
template <class T> int grow(T *&arr, int &alloc, int need) {
  // Nothing is done while the capacity is enough. Otherwise a capacity of 0 gives exactly need, 7
  // with need 8 gives 14, and 1,500,000 with need 1,500,001 gives 2,500,000.
  if (need <= alloc) return 0;
  int step = alloc > 1000000 ? 1000000 : alloc;
  int n = alloc + step;
  if (n < need) n = need;
  void *p = gen__mem_realloc(arr, sizeof(T) * static_cast<size_t>(n), 1, __FILE__, __LINE__);
  // arr and alloc are assigned only after this check, so after a failed allocation they keep their
  // former values and still agree with each other.
  GEN_CHECK(GEN_PTR_OK(p), I2581W_ERR_MEM);
  arr = static_cast<T *>(p);
  alloc = n;
  return 0;
}

// The zeroed structure is stored in *d before its tree is made, so if the tree fails, free_dict
// still finds the structure, with a null tree.
int new_dict(ipc2581w_dict_struc **d, const char *name) {
  *d = static_cast<ipc2581w_dict_struc *>(gen__mem_calloc(1, sizeof **d, 1, __FILE__, __LINE__));
  GEN_CHECK(GEN_PTR_OK(*d), I2581W_ERR_MEM);
  gen_tree_struc *tree = nullptr;
  GEN_TRY(gen__sort_tcreate(&tree, name, 512, 0));
  (*d)->tree = tree;
  return 0;
}

// Accepts null and a dictionary without a tree, as a failed init may leave either. Each id is a
// block of its own that the dictionary owns, so the ids go before the array that holds them.
void free_dict(ipc2581w_dict_struc *d) {
  if (!d) return;
  if (d->tree) gen__sort_tdestroy2(static_cast<gen_tree_struc *>(d->tree));
  for (int i = 0; i < d->num_ids; i++) gen__mem_free(d->ids[i], 1, __FILE__, __LINE__);
  gen__mem_free(d->ids, 1, __FILE__, __LINE__);
  gen__mem_free(d, 1, __FILE__, __LINE__);
}

// These structures come from new, not from the gen__mem calls, and must be released with delete.
void free_props(ipc2581w_props_struc *p) {
  if (!p) return;
  delete[] p->f_props;
  delete p;
}

// Fills steps_info in the order of the job's step list. Errors after the list is fetched are held
// in status instead of returned at once, so that ids is freed on every path.
int list_steps() {
  int *ids = nullptr, count = 0;
  GEN_TRY(dml__stp_job2stpids(out_state->jobid, &ids, &count));
  int status = grow(out_state->steps_info, out_state->stp_alloc, count);
  for (int i = 0; i < count && status == 0; i++) {
    ipc2581w_step_struc &e = out_state->steps_info[out_state->stp_num];
    e.stpid = ids[i];
    char name[DML_NAME_LEN + 1];
    status = dml__data_id2name(ids[i], name);
    if (status == 0) {
      copy_field(e.stp_name, name, I2581W_NAME_LEN, "strlen(stp_name) <= 64");
      // Counted only once its name is read, so an entry whose name lookup failed stays outside
      // stp_num.
      out_state->stp_num++;
    }
  }
  gen__mem_free(ids, 1, __FILE__, __LINE__);
  return gen__log_status_check(status, __FILE__, __LINE__);
}

// Every matrix layer but component layers, in matrix order.
int list_layers() {
  // Clears the single bit 4096 of the type mask: 0xFFFFFFF becomes 0xFFFEFFF.
  const int mask = 0xFFFFFFF & ~4096;
  int lstid = 0, count = 0;
  GEN_TRY(dml__lst_get_lstid(out_state->jobid, &lstid));
  GEN_TRY(dml__lst_lyr_num(lstid, nullptr, mask, -1, -1, &count));
  GEN_TRY(grow(out_state->lyr_info, out_state->lyr_alloc, count));
  int cursor = 0;
  for (;;) {
    lst_elem elem{};
    int found = 0;
    GEN_TRY(dml__lst_lyr_next(lstid, nullptr, mask, -1, -1, &cursor, &elem, &found));
    // The walk ends when nothing is found or the cursor turns negative; an element delivered with
    // a negative cursor is not used.
    if (!found || cursor < 0) break;
    // Rows of type 0 are passed over, so lyr_num can end below count.
    if (elem.u.lyr.type == 0) continue;
    // Returns at once while the room reserved from count lasts; it allocates only if the walk
    // yields more layers than were counted.
    GEN_TRY(grow(out_state->lyr_info, out_state->lyr_alloc, out_state->lyr_num + 1));
    ipc2581w_lyr_struc &e = out_state->lyr_info[out_state->lyr_num++];
    copy_field(e.lyr_name, elem.u.lyr.name, I2581W_NAME_LEN, "strlen(lyr_name) <= 64");
    e.elem = elem;
  }
  return 0;
}

// Closes a complete document (keep) and frees the run state. A document
// that is not complete stays open for the frame, which removes it.
int close_state(bool keep) {
  if (!out_state) return 0;
  // The buffered text must reach the file before it is closed. If the flush fails, the close on
  // the next line is skipped, so an incomplete document does not take its final name.
  int status = keep && out_state->file ? ipc2581w_flush() : 0;
  if (keep && !status && tav_writer_close(i2581w_frame, &out_state->file, true) != 0) status = I2581W_ERR_FILE;
  out_state->file = nullptr;
  ipc2581w_drop_kept_netlists();
  free_dict(out_state->std_dictionary);
  free_dict(out_state->user_dictionary);
  free_dict(out_state->pkg_pin_2_symbol_dictionary);
  free_props(out_state->std_prop);
  free_props(out_state->non_std_attr);
  gen__mem_free(out_state->steps_info, 1, __FILE__, __LINE__);
  gen__mem_free(out_state->lyr_info, 1, __FILE__, __LINE__);
  delete out_state;
  out_state = nullptr;
  return status;
}
} // namespace

// A failure at any point returns with out_state partly filled; the caller runs close_state in that
// case too, so nothing is released here.
static int ipc2581w_init(int jobid, const char *dir_path) {
  GEN_CHECK(GEN_PTR_OK(dir_path) && dml_id_ok(jobid, DML_ENT_TYPE_JOB), I2581W_ERR_CHECK);
  out_state = new (std::nothrow) out_state_struc{};
  GEN_CHECK(out_state != nullptr, I2581W_ERR_MEM);
  out_state->jobid = jobid;
  // Static, so it outlives the run state: successive exports in one process get 1, 2, 3 and so on.
  static unsigned serial = 0;
  out_state->serial = ++serial;
  char job_name[DML_NAME_LEN + 1];
  GEN_TRY(dml__data_id2name(jobid, job_name));
  // A path that does not fit is refused rather than cut: a cut path would
  // name another file.
  std::string path = std::string(dir_path) + "/" + job_name + ".xml";
  // The slash and ".xml" add 5 characters to the two names, so a directory within its own limit
  // can still give too long a path. The message names the path first; then one of the two checks
  // below fails and ends the init.
  if (std::strlen(dir_path) > I2581W_DIR_LEN || path.size() > I2581W_PATH_LEN) {
    gen__err_ext(I2581W_ERR_CHECK, "output path refused - %s (longer than %d characters)", path.c_str(),
                 I2581W_PATH_LEN);
    GEN_CHECK(std::strlen(dir_path) <= I2581W_DIR_LEN, I2581W_ERR_CHECK);
    GEN_CHECK(path.size() <= I2581W_PATH_LEN, I2581W_ERR_CHECK);
  }
  char adjusted[I2581W_PATH_LEN + 1];
  GEN_TRY(gen__unix_adjust_path(path.c_str(), adjusted, 0));
  copy_field(out_state->full_path, adjusted, I2581W_PATH_LEN, "strlen(full_path) <= 512");

  if (tav_writer_open_document(i2581w_frame, out_state->full_path, &out_state->file) != 0)
    return gen__log_status_check(I2581W_ERR_FILE, __FILE__, __LINE__);
  out_state->out.reserve((1 << 20) + 4096);
  out_state->units = 0;
  out_state->units_factor = TAV_DB_PER_INCH;
  copy_field(out_state->job_name, job_name, I2581W_NAME_LEN, "strlen(job_name) <= 64");
  GEN_TRY(list_steps());
  GEN_TRY(list_layers());
  // Needs both lists filled. Three steps and no layers give false, and then Content has no StepRef
  // or LayerRef and BOM headers name their step as the assembly.
  out_state->has_cad_data = out_state->lyr_num > 0 && out_state->stp_num > 0;
  char now[32];
  // The time is taken once, in UTC to match the literal Z, so the history record and the Avl
  // header carry the same stamp. The text is 20 characters long.
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  std::strftime(now, sizeof now, "%Y-%m-%dT%H:%M:%SZ", &tm);
  out_state->now = now;
  GEN_TRY(new_dict(&out_state->std_dictionary, "std_dictionary"));
  GEN_TRY(new_dict(&out_state->pkg_pin_2_symbol_dictionary, "pkg_pin_2_symbol_dictionary"));
  GEN_TRY(new_dict(&out_state->user_dictionary, "user_dictionary"));
  out_state->std_prop = new (std::nothrow) ipc2581w_props_struc{};
  out_state->non_std_attr = new (std::nothrow) ipc2581w_props_struc{};
  GEN_CHECK(out_state->std_prop && out_state->non_std_attr, I2581W_ERR_MEM);
  return 0;
}

// A nonzero status ends the export through GEN_TRY. The document makes five of these calls outside
// Ecad, matching the 5 in the frame's total, so a new section with its own step must raise that
// number.
int ipc2581w_progress_step(void) { return tav_writer_step_done(i2581w_frame, I2581W_PROGRESS, 1); }

int ipc2581w_write_content(void) {
  GEN_TRY(ipc2581w_progress_step());
  GEN_TRY(ipc2581w_start_elem("Content", 1));
  // "Owner" must stay equal to the id of the Role element that the logistic header writes.
  GEN_TRY(ipc2581w_printf(" %s=\"%s\"%c\r\n", "roleRef", "Owner", '>'));
  GEN_TRY(ipc2581w_write_function_mode());
  GEN_TRY(ipc2581w_write_step_refs());
  GEN_TRY(ipc2581w_write_layer_refs());
  GEN_TRY(ipc2581w_write_bom_refs());
  // Must run before the two dictionary writers: Content precedes Ecad in the document, so the
  // symbols have to be gathered ahead of the features that use them.
  GEN_TRY(ipc2581w_collect_symbols());
  GEN_TRY(ipc2581w_write_std_dictionary());
  GEN_TRY(ipc2581w_write_user_dictionary());
  return ipc2581w_close_tag("Content", 1);
}

static int ipc2581w_write_document(void) {
  GEN_TRY(ipc2581w_write_xml_decl());
  GEN_TRY(ipc2581w_start_elem("IPC-2581", 0));
  GEN_TRY(ipc2581w_printf(" %s=\"%s\" %s=\"%s\"%c\r\n", "revision", "B", "xmlns", "http://webstds.ipc.org/2581",
                          '>'));
  // A step for each section and one for each step of the job (in Ecad).
  GEN_TRY(tav_writer_frame(i2581w_frame, I2581W_PROGRESS, 5 + out_state->stp_num));
  GEN_TRY(ipc2581w_write_content());
  GEN_TRY(ipc2581w_progress_step());
  GEN_TRY(ipc2581w_write_logistic_header());
  GEN_TRY(ipc2581w_write_history_record());
  GEN_TRY(ipc2581w_progress_step());
  // Must precede ipc2581w_write_avl: writing the BOM items fills avl_items, and an empty list
  // writes no Avl.
  GEN_TRY(ipc2581w_write_boms());
  GEN_TRY(ipc2581w_progress_step());
  GEN_TRY(ipc2581w_write_ecad());
  GEN_TRY(ipc2581w_progress_step());
  GEN_TRY(ipc2581w_write_avl());
  GEN_TRY(ipc2581w_close_tag("IPC-2581", 0));
  tav_writer_frame_close();
  GEN_TRY(ipc2581w_flush());
  // Stdio may report a full disk only now, and ferror also catches an earlier failed write. Either
  // one makes the status nonzero, so close_state does not keep the document.
  if (std::fflush(out_state->file) != 0 || std::ferror(out_state->file)) return I2581W_ERR_FILE;
  return 0;
}

// Without a valid EDA entity this returns 0 before net_name_p is touched, so the caller sets that
// pointer beforehand. *print_head becomes 1 only when the feature has both a net and an item.
int ipc2581w_get_feature_net(int edaid, int lyrid, int f, int *print_head, char **net_name_p) {
  if (GEN_PTR_OK(print_head)) *print_head = 0;
  if (!dml_id_ok(edaid, DML_ENT_TYPE_EDA)) return 0;
  GEN_CHECK(dml_id_ok(lyrid, DML_ENT_TYPE_LYR) && GEN_PTR_OK(print_head) &&
                GEN_PTR_OK(net_name_p),
            I2581W_ERR_CHECK);
  *net_name_p = nullptr;
  dml_eda_struc *eda = nullptr;
  GEN_TRY(dml__eda_get(edaid, &eda));
  int net = -1, item = -1;
  GEN_TRY(dml__eda_find_fid_info(edaid, lyrid, f, &net, &item, nullptr, nullptr));
  if (net < 0 || item < 0) return 0;
  GEN_CHECK(net < eda->num_nets, I2581W_ERR_CHECK);
  *print_head = 1;
  int off = eda->nets[net].name;
  // The net holds an offset into the shared names block. An offset outside it leaves the name null
  // although *print_head is 1.
  if (off >= 0 && off < eda->names_size) {
    const char *name = eda->names + off;
    size_t n = std::strlen(name);
    // The copy includes the terminator and belongs to the caller, who frees it with gen__mem_free.
    char *copy = static_cast<char *>(gen__mem_malloc(n + 1, 1, __FILE__, __LINE__));
    GEN_CHECK(GEN_PTR_OK(copy), I2581W_ERR_MEM);
    std::memcpy(copy, name, n + 1);
    *net_name_p = copy;
  }
  return 0;
}


extern "C" int tav__2581_export(int jobid, const char *dir_path) try {
  GEN_CHECK(GEN_PTR_OK(dir_path) && dml_id_ok(jobid, DML_ENT_TYPE_JOB), I2581W_ERR_CHECK);
  gen__log_write_severity("NONE", "IPC2581 output starting...\n");
  // Comes before the init, which opens the document through this frame.
  tav_writer_begin(i2581w_frame);
  int status = ipc2581w_init(jobid, dir_path);
  if (status == 0) status = ipc2581w_init_escape_table();
  if (status == 0) status = ipc2581w_write_document();
  // Runs after a failure as well, to free whatever the init had built; only a zero status keeps
  // the document.
  int closed = close_state(status == 0);
  // The first error wins: a failure to close is reported only when everything before it succeeded.
  if (status == 0) status = closed;
  // Comes after close_state and receives the final status, by which the frame removes the document
  // of a failed or stopped run.
  status = tav_writer_end(i2581w_frame, status);
  if (status != 0) return gen__log_status_check(status, __FILE__, __LINE__);
  gen__log_write_severity("NONE", "IPC2581 output finished\n");
  return 0;
} GEN_CATCH(I2581W_ERR_MEM, I2581W_ERR_CHECK)
