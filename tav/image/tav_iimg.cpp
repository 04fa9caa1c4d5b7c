// Reader of "Image" archives: the identify and translate functions of row
// "Image", the translation of one archive through its temporary tree, and
// the extraction of the archive stream into that tree. The object list and
// the object translators are in the other tav_iimg_*.cpp files.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "gen/gen.h"
#include "readers/rd_frame.h"
#include "image/tav_iimg.h"
#include "tav_inp.h"

namespace {

bool g_image_flag = false;

bool is_image(int format) { return format == TAV_FORMAT_IMAGE; }

// A progress title, also written to the log (severity 2).
void title(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void title(const char *fmt, ...) {
  char text[301];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, gen__nls_nlst(fmt), ap);
  va_end(ap);
  gen__com_progress_title(text);
  gen__log_write_severity(2, "%s\n", text);
}

bool session_header(const uint8_t *h) { return h[0] == 7 && h[1] == 7 && h[2] == 7 && h[3] == 7; }
bool object_tag(const uint8_t *h) { return h[1] == 8 && h[2] == 8 && h[3] == 8; }

std::string lower(const char *s) {
  std::string r(s);
  gen__str_lwr(r.data());
  return r;
}

// ---- extraction ----------------------------------------------------------------------------

// The state of one extraction: the directory below the root (cur_dir
// without the root), the directories entered since the object's own, the
// pending object name.
struct extraction {
  const char *path = "";
  const char *root = "";
  FILE *fp = nullptr;
  int fd_out = -1;
  std::string cur;                      // "" the root, else "type/object/dir/..."
  int depth = 0;                        // directories entered below the object's (or the root)
  int obj_type = -1;                    // type of the current object, -1 before the first
  std::string pending;                  // object name not entered yet
  uint8_t hdr[IMG_HEADER_SIZE] = {};
  long long offset = 0;                 // archive bytes read
  std::vector<uint8_t> buf = std::vector<uint8_t>(65536);
  bool done = false;

  // Covers the returns in the middle of a file, such as a failed write in on_file. on_file sets
  // fd_out back to -1 after its own close, so the descriptor is not closed twice.
  ~extraction() {
    if (fd_out >= 0) ::close(fd_out);
    if (fp) std::fclose(fp);
  }
  std::string full(const std::string &rel) const { return rel.empty() ? root : std::string(root) + "/" + rel; }

  // The archive is damaged: a name or directory that would leave the tree,
  // or a record that is none. Logged as such, without the bell.
  int damaged(int status, const char *fmt, ...) __attribute__((format(printf, 3, 4))) {
    char what[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(what, sizeof what, fmt, ap);
    va_end(ap);
    // offset already counts the header being handled and none of its payload, since the callers
    // report damage before they read file data; taking 128 off gives the header's first byte. With
    // offset 384 the message says 256.
    gen__err_ext(status, "Damaged backup by job file - %s: %s (header at byte %lld)", path, what, offset - 128);
    return status;
  }

  // A name of the stream that may become a path component: not empty, no
  // "..", no '/' or '\'.
  int check_name(const char *name, const char *what) {
    // The test looks for ".." anywhere in the name, so "a..b" is refused as well.
    if (!*name || std::strstr(name, "..") || std::strchr(name, '/') || std::strchr(name, '\\'))
      return damaged(IIMG_ERR_DAMAGED, "illegal %s name \"%s\"", what, name);
    return 0;
  }
  int descend(const char *name, const char *what) {
    GEN_TRY(check_name(name, what));
    std::string next = cur.empty() ? lower(name) : cur + "/" + lower(name);
    if (next.size() > IIMG_PATH_MAX) return damaged(IIMG_ERR_DAMAGED, "path too long below %s", cur.c_str());
    std::string dir = full(next);
    // Mode 511 is octal 0777. Creation alone is not enough: the type query must also give 2, the
    // value taken here for a directory, before anything is put below it.
    if (gen__fs_create_dir(dir.c_str(), 511, 0, nullptr) != 0 || gen__fs_file_type(dir.c_str()) != 2) {
      gen__err_ext(IIMG_ERR_OPEN, IIMG_MSG(939, "unable to open file for write - %s"), dir.c_str());
      return IIMG_ERR_OPEN;
    }
    cur = next;
    return 0;
  }
  // Creates the object's own directory at the first record that needs it. The name is cleared
  // before the descent, so later records of the same object find it empty and stay where they are.
  int enter_pending() {
    if (pending.empty()) return 0;
    std::string name = pending;
    pending.clear();
    return descend(name.c_str(), "object");
  }

  int on_object() {
    if (!object_tag(hdr)) return IIMG_ERR_OBJECT_HDR;
    img_object_hdr o{};
    img_decode(img_object_rec, hdr, sizeof hdr, &o);
    if (o.type_index > 10) return IIMG_ERR_TYPE_INDEX;
    int type = img_type_of_index(o.type_index);
    if (type < 0) return damaged(IIMG_ERR_INTERNAL, "object type index %d names no type", o.type_index);
    if (img_hdr_name_len(hdr) > IMG_NAME_MAX)
      gen__log_internal("obj.name_len <= 14", __FILE__, __LINE__, IIMG_ERR_INTERNAL);   // cut to 14
    // A new object ends the former one at any depth, so no leave records are needed in between. If
    // the former object's name was still pending, it is dropped and no directory is made for it.
    cur.clear();
    depth = 0;
    pending.clear();
    obj_type = type;
    GEN_TRY(descend(img_type_dir(type), "type"));
    GEN_TRY(check_name(o.name, "object"));
    pending = o.name;
    return 0;
  }

  int on_dir() {
    img_dir_hdr d{};
    img_decode(img_dir_rec, hdr, sizeof hdr, &d);
    // The object's directory is entered before the subtype is looked at, because directory records
    // are relative to it. For type directory "t", object "a" and directory "b", cur goes from "t"
    // to "t/a" to "t/a/b" and depth ends at 1.
    GEN_TRY(enter_pending());
    if (d.subtype == IMG_DIR_ENTER) {
      if (cur.empty()) return damaged(IIMG_ERR_DAMAGED, "directory \"%s\" before any object", d.name);
      if (depth >= IIMG_MAX_DEPTH) return damaged(IIMG_ERR_DAMAGED, "directories nested deeper than %d", IIMG_MAX_DEPTH);
      GEN_TRY(descend(d.name, "directory"));
      depth++;
    } else if (d.subtype == IMG_DIR_LEAVE) {
      // depth leaves out the type and object directories, so leave records cannot climb out of the
      // object they belong to.
      if (depth == 0) return damaged(IIMG_ERR_DAMAGED, "leave of \"%s\" above the object", d.name);
      // With depth above 0, cur has at least three components and their names hold no slash, so
      // cutting at the last slash removes exactly one: "t/a/b" becomes "t/a".
      cur.erase(cur.rfind('/'));
      depth--;
    }
    return 0;
  }

  int on_file(int *stop, rd::progress &prog) {
    img_file_hdr f{};
    img_decode(img_file_rec, hdr, sizeof hdr, &f);
    GEN_TRY(check_name(f.name, "file"));
    // Files of these objects go into the current directory, which is the type directory as long as
    // no object directory was entered. For them, and for headers with file_object set, the pending
    // name stays pending, so a later record can still enter it.
    bool in_type_dir = obj_type == IMG_OBJ_APERTURE || obj_type == IMG_OBJ_WHEELS ||
                       (obj_type == IMG_OBJ_SYSTEM && gen__str_cmp_nc(f.name, IMG_APERNAME) == 0);
    if (f.file_object == 0 && !in_type_dir) GEN_TRY(enter_pending());
    std::string rel = cur.empty() ? lower(f.name) : cur + "/" + lower(f.name);
    if (rel.size() > IIMG_PATH_MAX) return damaged(IIMG_ERR_DAMAGED, "path too long below %s", cur.c_str());
    std::string out = full(rel);
    // O_TRUNC lets a later file of the same name, compared in lower case, replace the earlier one.
    // O_NOFOLLOW makes the open fail when the last component is a symbolic link.
    fd_out = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_out < 0) {
      gen__err_ext(IIMG_ERR_OPEN, IIMG_MSG(939, "unable to open file for write - %s"), out.c_str());
      return IIMG_ERR_OPEN;
    }
    gen__log_write_severity(1, "FILE: %s (%u bytes)\n", out.c_str(), f.file_size);
    uint64_t left = f.file_size;
    while (left > 0) {
      // A file of 150000 bytes takes reads of 65536, 65536 and 18928 bytes; one of 0 bytes takes
      // none and leaves an empty file.
      size_t want = left < buf.size() ? static_cast<size_t>(left) : buf.size();
      size_t got = std::fread(buf.data(), 1, want, fp);
      offset += static_cast<long long>(got);
      size_t put = 0;
      while (put < got) {
        ssize_t w = ::write(fd_out, buf.data() + put, got - put);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return gen__log_internal("write(fd, buf, n) == n", __FILE__, __LINE__, IIMG_ERR_INTERNAL);
        put += static_cast<size_t>(w);
      }
      if (got < want) break;   // the archive is cut: the next header read says so
      left -= got;
      // After a stop the stream stands inside this payload and not at a header. The 0 returned is
      // no sign of a whole file: iimg_extract_archive must see *stop before it reads on.
      if (prog.at(static_cast<size_t>(offset), "Opening backup file ...")) {
        *stop = 1;
        break;
      }
    }
    ::close(fd_out);
    fd_out = -1;
    return 0;
  }

  int on_session() {
    // The opening session header is read before the loop, so one that reaches this handler is the
    // closing one. Bytes behind it are not read.
    done = true;
    return 0;
  }
};

// What each record type does ({type, handler}).
struct header_row {
  int type;
  int (*run)(extraction &x, int *stop, rd::progress &prog);
};
const header_row k_headers[] = {
    {IMG_HDR_FILE, [](extraction &x, int *stop, rd::progress &prog) { return x.on_file(stop, prog); }},
    {IMG_HDR_DIR, [](extraction &x, int *, rd::progress &) { return x.on_dir(); }},
    {IMG_HDR_SESSION, [](extraction &x, int *, rd::progress &) { return x.on_session(); }},
    {IMG_HDR_OBJECT, [](extraction &x, int *, rd::progress &) { return x.on_object(); }},
};

} // namespace

bool iimg_image_flag() { return g_image_flag; }

int iimg_make_tree(char *root) {
  GEN_CHECK(GEN_PTR_OK(root), IIMG_ERR_INTERNAL);
  std::string t = std::string(gen__tamix_get_tmp()) + "/image_XXXXXX";
  GEN_CHECK(t.size() < GEN_PATH_MAX, IIMG_ERR_INTERNAL);
  std::strcpy(root, t.c_str());
  if (!::mkdtemp(root)) {
    gen__err_ext(IIMG_ERR_OPEN, IIMG_MSG(939, "unable to open file for write - %s"), t.c_str());
    return IIMG_ERR_OPEN;
  }
  return 0;
}

int iimg_extract_archive(const char *path, const char *root, int *stop) {
  GEN_CHECK(GEN_PTR_OK(path) && GEN_PTR_OK(root), IIMG_ERR_INTERNAL);
  int no_stop = 0;
  if (!stop) stop = &no_stop;
  if (gen__fs_file_type(path) != 1) {
    gen__err_ext(IIMG_ERR_NOT_FOUND, IIMG_MSG(644, "file does not exist - %s"), path);
    return IIMG_ERR_NOT_FOUND;
  }
  extraction x;
  x.path = path;
  x.root = root;
  x.fp = std::fopen(path, "rb");
  if (!x.fp) {
    gen__err_ext(IIMG_ERR_OPEN, IIMG_MSG(651, "unable to open file - %s"), path);
    return IIMG_ERR_OPEN;
  }
  int64_t size = gen__fs_file_size(path);
  rd::progress prog("Opening backup file ...", size > 0 ? static_cast<size_t>(size) : 0, 1 << 20, stop);
  auto read_header = [&x]() -> int {
    size_t got = std::fread(x.hdr, 1, sizeof x.hdr, x.fp);
    x.offset += static_cast<long long>(got);
    if (got == sizeof x.hdr) return 0;
    gen__err_ext(IIMG_ERR_CUT, IIMG_MSG(827, "Illegal backup by job file.The file is cut at the end"));
    return IIMG_ERR_CUT;
  };
  // The first header is handled apart, because in the loop a session header means the end.
  GEN_TRY(read_header());
  if (!session_header(x.hdr)) return IIMG_ERR_NO_SESSION;
  while (!x.done) {
    // Stops are polled once a record and, in on_file, once a buffer. A stop gives 0 and leaves the
    // files written so far for the caller to delete.
    if (prog.at(static_cast<size_t>(x.offset), "Opening backup file ...")) *stop = 1;
    if (*stop) return 0;
    GEN_TRY(read_header());
    const header_row *row = nullptr;
    for (const header_row &r : k_headers)
      if (r.type == img_hdr_kind(x.hdr)) row = &r;
    if (!row) return x.damaged(IIMG_ERR_INTERNAL, "header of no record type (%d)", x.hdr[0]);
    GEN_TRY(row->run(x, stop, prog));
  }
  return 0;
}

namespace {

// Runs extraction, translation and deletion as steps of 20, 75 and 5 of the frame's 100. Each
// return goes through finish or drop_tree, so the frame is closed each time; drop_tree also
// deletes the tree.
int backup_in_tree(int job, const char *path, const char *root, int *break_p) {
  int stop = 0;
  gen__com_progress_frame_open("Image ...", 100, __FILE__, __LINE__, &stop);
  auto finish = [&](int status) {
    gen__com_progress_frame_close();
    return status;
  };
  auto drop_tree = [&](int status) {
    gen__fs_deldir(root, 0);
    return finish(status);
  };
  title(IIMG_MSG(245, "Opening backup file ..."));
  gen__com_progress_step_open("Opening backup file ...", 20, 0, __FILE__, __LINE__, &stop);
  // A stop may be set already when the step opens; then nothing is extracted, s is 0 and the stop
  // branch below ends the call.
  int s = stop ? 0 : iimg_extract_archive(path, root, &stop);
  gen__com_progress_step_close();
  if (s) return drop_tree(gen__log_status_check(s, __FILE__, __LINE__));
  if (stop) {
    *break_p = 1;
    return drop_tree(0);
  }
  gen__com_progress_step_open("Image entity ...", 75, 0, __FILE__, __LINE__, &stop);
  // No stop test follows: with status 0 the tree is deleted below whether *break_p was set or not.
  s = iimg_translate_objs(job, root, break_p);
  gen__com_progress_step_close();
  if (s) return drop_tree(gen__log_status_check(s, __FILE__, __LINE__));
  title(IIMG_MSG(246, "Deleting the temporary directory ..."));
  gen__com_progress_step_open("Deleting the temporary directory ...", 5, 0, __FILE__, __LINE__, nullptr);
  gen__log_write_severity(2, IIMG_MSG(308, "Deleting temporary directory - %s"), root);
  s = gen__fs_deldir(root, 0);
  gen__com_progress_step_close();
  if (s) return finish(gen__log_internal("gen__fs_deldir(root, 0) == 0", __FILE__, __LINE__, s));
  return finish(0);
}

} // namespace

int iimg_translate_backup(int job, const char *path, int *break_p) {
  GEN_CHECK(GEN_PTR_OK(path) && GEN_PTR_OK(break_p), IIMG_ERR_INTERNAL);
  *break_p = 0;
  char root[GEN_PATH_MAX];
  GEN_TRY(iimg_make_tree(root));
  // Marks the frames that belong to the callers: the handler below closes only those opened above
  // this depth.
  int depth = gen__com_progress_depth();
  try {
    return backup_in_tree(job, path, root, break_p);
  } catch (...) {
    // Out of memory half way: the tree, the list and the progress frames go as on a failure.
    iimg_free_obj_list();
    while (gen__com_progress_depth() > depth) gen__com_progress_frame_close();
    gen__fs_deldir(root, 0);
    throw;
  }
}

int iimg_identify(int, tav_inp_struc *inp, int num_inp, int entry_num) try {
  GEN_TRY(rd::check_args(inp, num_inp, entry_num, IIMG_ERR_INTERNAL, __FILE__, __LINE__));
  tav_inp_struc &e = inp[entry_num];
  e.user.identify = 0;
  if (e.lib.is_dir) return 0;
  FILE *fp = std::fopen(e.lib.path, "rb");
  if (!fp) {
    gen__err_ext(IIMG_ERR_OPEN, IIMG_MSG(393, "unable to open file - %s"), e.lib.path);
    return IIMG_ERR_OPEN;
  }
  uint8_t h[2 * IMG_HEADER_SIZE];
  size_t got = std::fread(h, 1, sizeof h, fp);
  std::fclose(fp);
  if (got < IMG_HEADER_SIZE || !session_header(h)) return 0;
  const uint8_t *next = h + IMG_HEADER_SIZE;
  // A session header with less than a whole header behind it is logged as a cut archive, but the
  // status stays 0 and the entry unclaimed.
  if (got < sizeof h) {
    gen__log_write_severity("ERROR", IIMG_MSG(827, "Illegal backup by job file.The file is cut at the end"));
    return 0;
  }
  int kind = img_hdr_kind(next);
  if (!kind || (kind == IMG_HDR_OBJECT && !object_tag(next))) return 0;
  e.user.identify = 1;
  e.user.format = TAV_FORMAT_IMAGE;
  e.user.visible = 1;
  return 0;
} GEN_CATCH(IIMG_ERR_INTERNAL, IIMG_ERR_INTERNAL)

int iimg_translate(int jobid, tav_inp_struc *inp, int num_inp, int entry_num, int *break_p) try {
  GEN_TRY(rd::check_entry(inp, num_inp, entry_num, break_p, is_image, IIMG_ERR_INTERNAL, __FILE__, __LINE__));
  const char *flag = std::getenv("CAMTEK_IMAGE");
  g_image_flag = flag && std::strcmp(flag, "yes") == 0;
  return iimg_translate_backup(jobid, inp[entry_num].lib.path, break_p);
} GEN_CATCH(IIMG_ERR_INTERNAL, IIMG_ERR_INTERNAL)
