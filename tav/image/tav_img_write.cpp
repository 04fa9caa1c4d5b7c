// Image writer: the export tav__img_write (checks, image count, the temporary
// tree, translation and packing), the packer of the tree into the archive
// stream and the small services of the translation (output names, library
// symbols with an smd name, the lower-left corner of a layer's own symbols).
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <strings.h>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "dml/dml.h"
#include "dml/dml_feat.h"
#include "dml/dml_fsym.h"
#include "gen/gen.h"
#include "halvern/halvern.h"
#include "image/tav_img.h"
#include "image/tav_img_aper.h"
#include "mat/mat.h"
#include "tav_formats.h"
#include "tav_writer.h"

// Exports a step as an image archive: the step is translated into a temporary directory tree of
// the form type/name, and that tree is then packed into one stream of header records and file
// contents. tav__img_write begins and ends the writer around img_write, which checks, translates,
// scans, packs and closes in that order, since each stage works on what the one before left on
// disk. The packer writes only entries that are both recognised and selected, so its caller must
// mark the scanned entries first. The two globals carry settings of the current run, and img_reset
// gives them back their starting values.
int img_use_tp_aper = 1;
int img_fill_value = 0;

namespace fs = std::filesystem;

namespace {

const char *const kProgress = "Image ...";

// Encodes the record into a buffer of IMG_HEADER_SIZE bytes and writes it whole, so headers of
// every kind take the same room in the stream. If the encoding fails, the text left in bad is
// reported, or the record's name when there is none.
int put_header(FILE *fp, const img_record &rec, const void *in) {
  uint8_t buf[IMG_HEADER_SIZE];
  const char *bad = nullptr;
  if (!img_encode(rec, in, buf, sizeof buf, IMG_MODE_RAW, &bad)) return img_internal(bad ? bad : rec.name, __FILE__, __LINE__);
  if (std::fwrite(buf, sizeof buf, 1, fp) != 1) return gen__log_internal("actual == sizeof(buf)", __FILE__, __LINE__, IMG_ERR_WORKFILE);
  return 0;
}

int write_session_hdr(FILE *fp, int flag) {
  img_session_hdr h{};
  std::memset(h.tag, 7, sizeof h.tag);
  h.flag = static_cast<uint16_t>(flag);
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // The format has no blank between %y and %H, so date and time run together as 16 characters plus
  // the terminator.
  std::strftime(h.date, sizeof h.date, "%m/%d/%y%H:%M:%S", &tm);
  // The lengths 5 and 6 take in the terminating zero of each text.
  std::memcpy(h.version, "5000", 5);
  std::memcpy(h.release, "04.01", 6);
  return put_header(fp, img_session_rec, &h);
}

int write_obj_hdr(FILE *fp, int type, const std::string &name) {
  int index = img_index_of_type(type);
  IMG_CHECK(index >= 0);
  // The length is checked before the copy because snprintf would cut a longer name silently, and
  // the archive would then hold another name than the tree.
  IMG_CHECK(name.size() <= IMG_NAME_MAX);
  img_object_hdr h{};
  std::memset(h.tag, 8, sizeof h.tag);
  h.type_index = static_cast<uint8_t>(index);
  std::snprintf(h.name, sizeof h.name, "%s", name.c_str());
  return put_header(fp, img_object_rec, &h);
}

int write_dir_hdr(FILE *fp, int subtype, const std::string &leaf) {
  IMG_CHECK(!leaf.empty());
  IMG_CHECK(leaf.size() <= IMG_NAME_MAX);
  img_dir_hdr h{};
  h.type = IMG_HDR_DIR;
  h.subtype = static_cast<uint8_t>(subtype);
  std::snprintf(h.name, sizeof h.name, "%s", leaf.c_str());
  return put_header(fp, img_dir_rec, &h);
}

// Writes the header of one regular file and then exactly as many bytes as that header announces.
int write_file_rec(FILE *fp, const std::string &path, bool top) {
  struct stat sb{};
  if (lstat(path.c_str(), &sb) != 0) {
    gen__log_write_severity("ERROR", IMG_MSG(10642, "Disk error : %s\n"), path.c_str());
    return IMG_ERR_WORKFILE;
  }
  // lstat does not follow links, so a symbolic link fails this check instead of being packed as
  // its target.
  IMG_CHECK(S_ISREG(sb.st_mode));
  size_t slash = path.rfind('/');
  IMG_CHECK(slash != std::string::npos);
  std::string leaf = path.substr(slash + 1);
  IMG_CHECK(leaf.size() <= IMG_NAME_MAX);
  img_file_hdr h{};
  h.type = IMG_HDR_FILE;
  std::snprintf(h.name, sizeof h.name, "%s", leaf.c_str());
  h.file_size = static_cast<uint32_t>(sb.st_size);
  // Set only when the object itself is a plain file; files met inside an object's directory come
  // with top false.
  h.file_object = top ? 1 : 0;
  GEN_TRY(put_header(fp, img_file_rec, &h));
  // An empty file is a header with nothing after it.
  if (sb.st_size == 0) return 0;
  FILE *in = std::fopen(path.c_str(), "rb");
  if (!in) return gen__log_internal("in_file != ((void *)0)", __FILE__, __LINE__, IMG_ERR_WORKFILE);
  // Copied a block at a time: a layer file may hold tens of megabytes.
  std::vector<char> buf(std::min<size_t>(static_cast<size_t>(sb.st_size), size_t{1} << 20));
  // A file of 2,500,000 bytes goes in three rounds: twice 1,048,576 and then 402,848.
  size_t left = static_cast<size_t>(sb.st_size);
  while (left > 0) {
    size_t n = std::min(left, buf.size());
    // The header has already announced the size, so a short read, as when the file shrank
    // meanwhile, has to end in an error: what follows would otherwise be taken for content of this
    // file.
    if (std::fread(buf.data(), 1, n, in) != n) {
      std::fclose(in);
      return gen__log_internal("nr == size", __FILE__, __LINE__, IMG_ERR_WORKFILE);
    }
    if (std::fwrite(buf.data(), 1, n, fp) != n) {
      std::fclose(in);
      return gen__log_internal("nw == size", __FILE__, __LINE__, IMG_ERR_WORKFILE);
    }
    left -= n;
  }
  std::fclose(in);
  return 0;
}

// Entries of a directory, "." and ".." left out, by name (a stable order on
// every file system).
int list_dir(const std::string &dir, std::vector<std::string> &names) {
  names.clear();
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return gen__log_internal("dir != ((void *)0)", __FILE__, __LINE__, IMG_ERR_WORKFILE);
  for (const auto &e : it) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return 0;
}

// Compares without regard to case. An unknown directory name is not an error: it gives -1 with
// found false, and the caller decides.
int cam_type_lookup(const std::string &dir, bool *found) {
  for (const img_cam_type &t : cam_type_table)
    if (strcasecmp(t.dir_name, dir.c_str()) == 0) {
      *found = true;
      return t.type;
    }
  *found = false;
  return -1;
}

} // namespace

// ---- the archive ----------------------------------------------------------------------------
int img_write_obj_tree(FILE *fp, const std::string &path, bool top) {
  // Works depth first: a directory is written as an enter record, its entries and a leave record,
  // so the nesting can be rebuilt from the order of the stream alone.
  struct stat sb{};
  if (lstat(path.c_str(), &sb) != 0) {
    gen__log_write_severity("ERROR", IMG_MSG(10525, "Disk error : %s\n"), path.c_str());
    return gen__log_internal("file type known", __FILE__, __LINE__, IMG_ERR_WORKFILE);
  }
  if (!S_ISDIR(sb.st_mode)) return write_file_rec(fp, path, top);
  std::string leaf = path.substr(path.rfind('/') + 1);
  // The object's own directory gets no enter and leave records, as the object header written just
  // before already names it.
  if (!top) GEN_TRY(write_dir_hdr(fp, IMG_DIR_ENTER, leaf));
  std::vector<std::string> names;
  GEN_TRY(list_dir(path, names));
  // list_dir has sorted by name, and the stable sort keeps that order among entries of equal rank.
  // A plain sort could mix them differently.
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string &a, const std::string &b) { return img_entry_rank(a.c_str()) < img_entry_rank(b.c_str()); });
  for (const std::string &n : names)
    if (img_write_obj_tree(fp, path + "/" + n, false) != 0) return gen__log_internal("status==0", __FILE__, __LINE__, IMG_ERR_WORKFILE);
  if (!top) GEN_TRY(write_dir_hdr(fp, IMG_DIR_LEAVE, leaf));
  return 0;
}

// Lists the two upper levels of the tree, type directory and object name, without looking inside
// the objects.
int img_scan_image_tree(const std::string &root, std::vector<img_obj_entry> &list) {
  list.clear();
  std::vector<std::string> types;
  GEN_TRY(list_dir(root, types));
  for (const std::string &t : types) {
    // A longer type directory name, or below an object name over 32 characters, ends the whole
    // scan with an error instead of being skipped.
    IMG_CHECK(t.size() <= 10);
    std::vector<std::string> names;
    GEN_TRY(list_dir(root + "/" + t, names));
    for (const std::string &n : names) {
      IMG_CHECK(n.size() <= 32);
      img_obj_entry e;
      e.src = "image";
      e.type_dir = t;
      e.name = n;
      // An unknown type still enters the list, with found false; the packer passes over it.
      cam_type_lookup(t, &e.found);
      list.push_back(e);
    }
  }
  return 0;
}

// Frames the objects with two session headers, flag 1 at the start and flag 0 at the end. An error
// returns at once, leaving the stream without its closing header, so the caller must discard it.
int img_pack_workfile(const std::string &root, const std::vector<img_obj_entry> &list, FILE *fp) {
  IMG_CHECK(fp != nullptr);
  std::vector<bool> written(list.size(), false);
  GEN_TRY(write_session_hdr(fp, 1));
  // The null entry is the last pass and takes whatever the named passes left. With types pcbs,
  // other and symbols, the order written is symbols, pcbs, other.
  static const char *const k_passes[] = {"APERTURE", "SYMBOLS", "PCBS", nullptr};
  for (const char *pass : k_passes) {
    for (size_t i = 0; i < list.size(); i++) {
      const img_obj_entry &e = list[i];
      // The written marks keep the last pass, which matches every type, from packing an object a
      // second time.
      if (!e.found || !e.selected || written[i]) continue;
      bool in_pass = pass ? strcasecmp(e.type_dir.c_str(), pass) == 0 : true;
      if (!in_pass) continue;
      bool found = false;
      int type = cam_type_lookup(e.type_dir, &found);
      IMG_CHECK(type >= 0);
      GEN_TRY(write_obj_hdr(fp, type, e.name));
      written[i] = true;
      GEN_TRY(img_write_obj_tree(fp, root + "/" + e.type_dir + "/" + e.name, true));
    }
  }
  return write_session_hdr(fp, 0);
}

// Packs an existing tree straight into wf_path, with every object selected; an older file of that
// name is overwritten as soon as it is opened.
int img_create_workfile(const std::string &root, const std::string &wf_path) {
  img_debug_print(0, IMG_MSG(10243, "Creating workfile: %s\n"), wf_path.c_str());
  std::vector<img_obj_entry> list;
  GEN_TRY(img_scan_image_tree(root, list));
  for (img_obj_entry &e : list) e.selected = true;
  FILE *fp = std::fopen(wf_path.c_str(), "wb");
  if (!fp) return gen__log_internal("data_file != ((void *)0)", __FILE__, __LINE__, IMG_ERR_WORKFILE);
  int status = img_pack_workfile(root, list, fp);
  // Buffered data may reach the disk only at the close, so a failing fclose counts as a failed
  // write, but it does not replace an earlier error.
  if (std::fclose(fp) != 0 && status == 0) status = gen__log_internal("fclose == 0", __FILE__, __LINE__, IMG_ERR_WORKFILE);
  return status;
}

// ---- services of the translation ----------------------------------------------------------------
int img_get_out_name(int step, const char *name, int kind, const img_arg_struc &a, bool *found, char *out_name) {
  // A missing attribute, an empty text or an invalid name returns 0 with found false, so the
  // caller must look at found and not at the status alone. out_name needs room for the text and
  // its terminator.
  IMG_CHECK(name != nullptr && found != nullptr && out_name != nullptr);
  *found = false;
  out_name[0] = '\0';
  dml_atr_val_struc val{};
  if (dml__etr_name2val(step, ".out_name", &val) != 0) return 0;
  char text[200] = "";
  // The text is copied first because the attribute value is freed on the next line.
  if (val.text) std::snprintf(text, sizeof text, "%s", val.text);
  dml__atr_val_free(step, &val);
  if (!text[0] || !img_valid_name(text)) return 0;
  if (kind == IMG_KIND_PCB) {
    // Two boards under one output name would share a place in the tree, so a name already in the
    // list is refused with an error.
    for (const img_id_data_struc &r : a.ids)
      if (r.kind == IMG_ID_PCB && std::strcmp(r.name, text) == 0) {
        gen__err_ext(IMG_ERR_NAME, IMG_MSG(11533, "Name : %s"), text);
        return IMG_ERR_NAME;
      }
  }
  std::strcpy(out_name, text);
  *found = true;
  return 0;
}

int img_is_native_std_fsym(int sym, int kind, int *flag) {
  IMG_CHECK(flag != nullptr);
  IMG_CHECK(kind == 2);
  *flag = 0;
  int standard = 0;
  dml_prop_struc p[] = {{"standard_fsym", &standard}};
  // A symbol without the property is treated like one that is not standard: the flag stays 0 and
  // the call succeeds.
  if (dml__data_getv(sym, p, 1) != 0 || !standard) return 0;
  char name[DML_NAME_LEN + 1] = "";
  GEN_TRY(dml__fsym_fsym2name(name, 0, 2, sym));
  dml_fsymlib_struc d{};
  GEN_TRY(dml__fsymlib_name2struc(name, 0, &d));
  // A rounded rectangle qualifies only when these four values agree: 10, 10, 10, 10 does, 10, 10,
  // 0, 10 does not.
  bool alike = d.p[3] == d.p[4] && d.p[4] == d.p[5] && d.p[5] == d.p[6];
  *flag = d.type == DML_FSYMLIB_TYPE_RECT || d.type == DML_FSYMLIB_TYPE_OVAL || (d.type == DML_FSYMLIB_TYPE_RRECT && alike);
  return 0;
}

int img_sym_min_corner(int lyr, int break_sr, const img_arg_struc &a, int *x, int *y) {
  IMG_CHECK(x != nullptr && y != nullptr);
  mat_trans_struc t{};
  t.mirror = (a.f_trans.flags & TAV_OUT_FTRANS_MIRROR) ? 1 : 0;
  // The angle is rounded to quarter turns and brought into 0 to 3. For -90 the remainder is -1,
  // and adding 4 before the second remainder gives 3; 450 gives 1.
  if (a.f_trans.flags & TAV_OUT_FTRANS_ROTATE) t.rot = (static_cast<int>(std::lround(a.f_trans.angle / 90.0)) % 4 + 4) % 4;
  const std::vector<dml_fsym_hist_struc> *list = nullptr;
  GEN_TRY(img_layer_sym_list(lyr, break_sr, t, a, &list));
  const dml_fsym_hist_struc *entries = list->data();
  int count = static_cast<int>(list->size());
  *x = *y = -2147483647;
  int status = 0;
  // The first error ends the loop. If no symbol counts, both results keep their starting value of
  // -2147483647.
  for (int i = 0; status == 0 && i < count; i++) {
    if (entries[i].sym_type != DML_F_SYM_LIB) continue;
    int standard = 0;
    dml_prop_struc p[] = {{"standard_fsym", &standard}};
    // Only library symbols that are not standard count; standard ones are passed over here.
    if (dml__data_getv(entries[i].sym, p, 1) == 0 && standard) continue;
    mat_limits_struc box;
    dml__data_init_limits(&box);
    status = dml__f_lyr_limits_text_mode(entries[i].sym, 0, &box);
    if (status || box.xmin == MAT_LIMITS_EMPTY) continue;
    *x = std::max(*x, box.xmin);
    *y = std::max(*y, box.ymin);
  }
  return status;
}

// ---- export ----------------------------------------------------------------------------------------
namespace {

void img_reset() {
  img_use_tp_aper = 1;
  img_fill_value = 0;
}

// Each key that is not configured falls back to its default, so nothing carries over from an
// earlier run. atoi turns text that is no number into 0.
int read_config(img_arg_struc &a) {
  char text[256] = "";
  int found = 0;
  GEN_TRY(gen__cfg_get("tav_img_pnl_no_off", text, sizeof text, &found));
  a.pnl_no_off = found ? static_cast<uint8_t>(std::atoi(text)) : 0;
  GEN_TRY(gen__cfg_get("tav_img_r199_r200", text, sizeof text, &found));
  // Keeps at most the first 49 characters.
  a.r200_suffix = found ? std::string(text).substr(0, 49) : "";
  GEN_TRY(gen__cfg_get("tav_img_use_tp_aper", text, sizeof text, &found));
  img_use_tp_aper = found ? std::atoi(text) : 1;
  return 0;
}

// Runs the export between the writer's begin and end. Parameter checks come before the temporary
// tree is made, so a refused request leaves nothing on disk.
int img_write(tav_writer_struc &w, const tav_out_params_struc *out) {
  IMG_CHECK(GEN_PTR_OK(out) && out->format == TAV_FORMAT_IMAGE);
  IMG_CHECK(dml_id_ok(out->stpid, DML_ENT_TYPE_STP));
  GEN_TRY(dml__trans_break_arc_k_get());
  char step_name[DML_NAME_LEN + 1] = "", job_name[DML_NAME_LEN + 1] = "";
  int jobid = 0;
  dml_prop_struc p[] = {{"name", step_name}, {"jobid", &jobid}};
  GEN_TRY(dml__data_getv(out->stpid, p, 2));
  dml_prop_struc q[] = {{"name", job_name}};
  GEN_TRY(dml__data_getv(jobid, q, 1));
  GEN_TRY(dml__fsym_set_act_polarity_all(jobid));
  if (out->num_lyrs < 1) {
    gen__err_ext(IMG_ERR_EMPTY, IMG_MSG(2045, "Empty layer list in step: %s"), step_name);
    return IMG_ERR_EMPTY;
  }
  IMG_CHECK(GEN_PTR_OK(out->lyrs));
  // A fill brush thinner than one archive unit would be written as size 0
  // and skipped: the filled surfaces would vanish from the archive.
  if (out->surface_fill == 1 && img_db_to_units(out->fill_value) < 1) {
    gen__err_ext(IMG_ERR_RANGE, IMG_MSG(2046, "Image: fill_value %d is below the archive's unit of 1/8 mil (%d)"),
                 out->fill_value, IMG_DB_PER_UNIT);
    return IMG_ERR_RANGE;
  }
  // The archive's path is formed (and refused) before anything is written.
  std::string wf_path;
  GEN_TRY(tav_writer_path(w, out, job_name, "", wf_path));
  GEN_TRY(tav_writer_frame(w, kProgress, 100));
  char tempname[GEN_PATH_MAX] = "";
  GEN_TRY(gen__fs_tempname(nullptr, "img", tempname));

  img_arg_struc a;
  img_fill_value = out->fill_value;
  a.out = *out;
  a.high_lyr_id = -1;
  a.job_name = job_name;
  int count = 0;
  GEN_TRY(tav__halvern_read_img_count(out->stpid, &count));
  // The cast turns a negative count into a huge one, so one comparison covers both ends: 99 is
  // kept, while 100 and -1 start again at 0.
  a.img_count = static_cast<unsigned>(count) <= 99 ? count : 0;
  a.path = tempname;
  GEN_TRY(read_config(a));
  img_debug_print(0, IMG_MSG(2090, "Output IMAGE temporary directory: %s\n"), tempname);
  for (int i = 0; i < a.out.num_lyrs; i++) a.lyr_names.push_back(&a.out.lyrs[i]);
  std::remove(tempname);   // the reserved empty file becomes the tree's root
  // Each step runs only if those before it succeeded, so that a failure at any point reaches the
  // single cleanup below.
  int status = gen__fs_create_dir(tempname, 509, 0, nullptr);
  if (status == 0) status = img_create_dir(a.path);
  if (status == 0) status = tav_writer_step(w, kProgress, 90);
  if (status == 0) status = gen__com_progress_frame_open("Image PCB ...", a.out.num_lyrs, __FILE__, __LINE__, &a.stop);
  if (status == 0) {
    status = img_translate_entity(a.out.stpid, a);
    gen__com_progress_frame_close();
    tav_writer_step_close();
  }
  if (status) {
    // A tree that cannot be deleted is only logged; the caller gets the error that stopped the
    // translation.
    if (gen__fs_deldir(a.path.c_str(), 0) != 0)
      gen__log_write_severity("ERROR", IMG_MSG(2112, "Unable to delete temporary directory - %s"), a.path.c_str());
    return status;
  }
  GEN_TRY(gen__com_progress_step_open(IMG_MSG(2126, "Writing Workfile ..."), 10, 0, __FILE__, __LINE__, &w.stop));
  // The archive goes to a temporary file of the output folder and takes its
  // name only when it is complete: a failure leaves an older archive as it was.
  FILE *fp = nullptr;
  status = tav_writer_open_document(w, wf_path, &fp);
  if (status == 0) {
    std::vector<img_obj_entry> list;
    img_debug_print(0, IMG_MSG(10243, "Creating workfile: %s\n"), wf_path.c_str());
    status = img_scan_image_tree(a.path, list);
    for (img_obj_entry &e : list) e.selected = true;
    if (status == 0) status = img_pack_workfile(a.path, list, fp);
  }
  tav_writer_step_close();
  // The tree has served its purpose whether or not the packing succeeded, so it is removed before
  // the status is acted on.
  if (gen__fs_deldir(a.path.c_str(), 0) != 0)
    gen__log_write_severity("ERROR", IMG_MSG(2133, "Unable to delete temporary directory - %s"), a.path.c_str());
  GEN_TRY(status);
  GEN_TRY(tav_writer_close(w, &fp, true));
  // The count goes up only after the archive is closed under its final name, so a failed export
  // does not use up a number.
  GEN_TRY(tav__halvern_write_img_count(out->stpid, a.img_count + 1));
  tav_writer_frame_close();
  return 0;
}

} // namespace

// The function try block turns C++ exceptions into status codes, as none may cross the C
// interface. Once tav_writer_begin has succeeded, tav_writer_end receives the status of img_write,
// good or bad.
extern "C" int tav__img_write(const tav_out_params_struc *out) try {
  tav_writer_struc w{"tav_img", IMG_ERR_INTERNAL, IMG_ERR_STOP, img_reset, 0, 0, {}};
  GEN_TRY(tav_writer_begin(w, out, false));
  int status = img_write(w, out);
  return tav_writer_end(w, status);
} GEN_CATCH(IMG_ERR_MEMORY, IMG_ERR_INTERNAL)
