// RPD writer, the plotter job: the export over the layer list (environment,
// film size, polarity settings, the layer corner, the polarity arrangement,
// one features file per layer), the run of the outside translator and the
// job file <job>.prm. What a features file holds is in tav_rpd_features.cpp.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dml/dml.h"
#include "gen/gen.h"
#include "mat/mat.h"
#include "photoplot/tav_out_const.h"
#include "photoplot/tav_rpd_int.h"
#include "tav_out.h"
#include "tav_out_api.h"
#include "tav_writer.h"
#include "vek/vek.h"

// Exports each layer of the list as a features file, has an outside program turn it into an image,
// and ends with one job file naming the images. tav__rpd_write sets up the writer and stores it in
// rpd_state, which the export and the file functions share along with the environment settings.
// Within a layer the order is fixed: limits for the offsets, sorted temporary layers, features
// file written and closed, translator run. A vector of file names, indexed like the layer list,
// carries the results to rpd_write_job_file.
rpd_state_struc rpd_state;

namespace {

// 24000 mils become 243840000 units; from 211367 mils on, a film side no longer fits an int and is
// refused.
constexpr double kDbPerMil = 10160.0;
constexpr int kIntMax = 0x7fffffff;

// The name may fill its array with no null behind it, hence the bounded length.
std::string entry_name(const tav_out_lyr_struc &l) { return std::string(l.name, strnlen(l.name, sizeof l.name)); }

// A decimal number as the film size carries it: digits with an optional
// fraction. *end past it; false when there is none.
bool decimal(const char *text, double *v, const char **end) {
  // No sign, blank or exponent is read. "5." and ".5" both pass because they hold a digit, while a
  // lone point or more than 30 digits are refused; *v and *end are then left alone.
  const char *p = text;
  double value = 0;
  int digits = 0;
  for (; *p >= '0' && *p <= '9'; p++, digits++) value = value * 10 + (*p - '0');
  if (*p == '.') {
    double scale = 0.1;
    for (p++; *p >= '0' && *p <= '9'; p++, digits++, scale /= 10) value += (*p - '0') * scale;
  }
  if (!digits || digits > 30) return false;
  *v = value;
  *end = p;
  return true;
}

// A temporary layer of the polarity arrangement, closed when the object ends.
struct sorted_layers {
  // An id of 0 or less means nothing to close, and close sets both back to -1, so an early close
  // followed by the destructor closes a layer once. The destructor covers the early returns in
  // rpd_export; a failed close is only logged.
  int sorted = -1, second = -1;
  ~sorted_layers() { close(); }
  void close() {
    for (int *id : {&second, &sorted}) {
      if (*id > 0 && dml__data_close(*id) != 0) gen__log_internal("status == 0", __FILE__, __LINE__, RPD_ERR_INTERNAL);
      *id = -1;
    }
  }
};

int rpd_sort_layers(int lyr, int lyr_pol_level, int start_pol_sort, sorted_layers &s) {
  GEN_CHECK(dml_id_ok(lyr, DML_ENT_TYPE_LYR), RPD_ERR_INTERNAL);
  // The start is brought into 1 to 20, so 25 counts as 20, but the level goes on unchanged. The
  // ids land in s directly, so a layer already entered there is closed even when the sort fails.
  int start = std::clamp(start_pol_sort, 1, 20);
  GEN_TRY(dml__lpol_sort(lyr, lyr_pol_level, 255, start, 1, 0, 1, 1, &s.sorted, &s.second));
  return 0;
}

// The largest xmin and ymin of the layer's own library symbols (standard
// symbols and empty ones left out); -2147483647 when there is none.
int rpd_symbol_limits(int lyr, int *xmin, int *ymin) {
  *xmin = *ymin = -2147483647;
  dml_fsym_hist_struc *list = nullptr;
  int num = 0;
  // The list has to be freed below, so errors inside the loop are kept in status instead of
  // returning at once.
  GEN_TRY(dml__ftravel_fsym_hist(lyr, 1, nullptr, &list, &num, 0, nullptr, 1, 0));
  int status = 0;
  for (int i = 0; i < num && !status; i++) {
    if (list[i].sym_type != DML_F_SYM_LIB) continue;
    int symbol = -1, standard = 0;
    status = dml__data_id2parent(list[i].sym, &symbol, nullptr);
    if (status) break;
    dml_prop_struc p[] = {{"standard_fsym", &standard}};
    status = dml__data_getv(symbol, p, 1);
    if (status || standard) continue;
    mat_limits_struc b;
    status = dml__f_lyr_limits_text_mode(list[i].sym, 0, &b);
    if (status || b.xmin == MAT_LIMITS_EMPTY) continue;
    *xmin = std::max(*xmin, b.xmin);
    *ymin = std::max(*ymin, b.ymin);
  }
  gen__mem_free(list, 1, __FILE__, __LINE__);
  GEN_TRY(status);
  return 0;
}

int output_layer(const tav_out_params_struc *out, int index, int *lyr) {
  std::string name = entry_name(out->lyrs[index]);
  int exists = 0;
  *lyr = -1;
  GEN_TRY(dml__data_exists(DML_ENT_TYPE_LYR, name.c_str(), out->stpid, 0, &exists, lyr));
  if (!exists || !dml_id_ok(*lyr, DML_ENT_TYPE_LYR)) {
    char step[DML_NAME_LEN + 1] = "";
    dml__data_id2name(out->stpid, step);
    gen__err_ext(RPD_ERR_INTERNAL, "layer %s does not exist in step %s", name.c_str(), step);
    GEN_CHECK(exists && dml_id_ok(*lyr, DML_ENT_TYPE_LYR), RPD_ERR_INTERNAL);
  }
  return 0;
}

int write_text(FILE *fp, const std::string &text) {
  size_t n = std::fwrite(text.data(), 1, text.size(), fp);
  GEN_CHECK(n == text.size() && !std::ferror(fp), RPD_ERR_OPEN);
  return 0;
}

// The features file of a layer, open: its path checked against the limit.
int rpd_open_features_file(int lyr, const tav_out_params_struc *out, FILE **fp, std::string &fname) {
  GEN_CHECK(dml_id_ok(lyr, DML_ENT_TYPE_LYR), RPD_ERR_INTERNAL);
  char name[DML_NAME_LEN + 1] = "";
  GEN_TRY(dml__data_id2name(lyr, name));
  std::string path;
  GEN_TRY(tav_writer_path(*rpd_state.w, out, name, "", path));
  // The length is checked before the file is opened, and fname is set only after the header line
  // is written.
  if (path.size() > RPD_PATH_MAX) {
    gen__err_ext(RPD_ERR_OPEN, "features file path refused - %s (longer than %d characters)", path.c_str(),
                 static_cast<int>(RPD_PATH_MAX));
    return RPD_ERR_OPEN;
  }
  if (tav_writer_open_document(*rpd_state.w, path, fp) != 0) {
    gen__err_ext(RPD_ERR_OPEN, "unable to open file - %s", path.c_str());
    GEN_CHECK(*fp != nullptr, RPD_ERR_OPEN);
  }
  GEN_TRY(write_text(*fp, std::string("### Layer - ") + name + " -  features data ###\n"));
  fname = path;
  return 0;
}

// The job's name through the step.
int job_name_of(int step, std::string &name) {
  int jobid = -1;
  dml_prop_struc sp[] = {{"jobid", &jobid}};
  GEN_TRY(dml__data_getv(step, sp, 1));
  char n[DML_NAME_LEN + 1] = "";
  GEN_TRY(dml__data_id2name(jobid, n));
  name = n;
  return 0;
}

int rpd_export(tav_writer_struc &w, const tav_out_params_struc *out) {
  GEN_TRY(rpd_read_env());
  // An empty list is logged but counts as success, and no file is written, not even the job file.
  if (out->num_lyrs < 1) {
    char step[DML_NAME_LEN + 1] = "";
    GEN_TRY(dml__data_id2name(out->stpid, step));
    gen__log_write_severity("ERROR", GEN_MSG("tav_rpd", 230, "Empty layer list in step: %s"), step);
    return 0;
  }
  GEN_CHECK(GEN_PTR_OK(out->lyrs), RPD_ERR_INTERNAL);
  std::vector<std::string> names(static_cast<size_t>(out->num_lyrs));
  // Three progress steps per layer: sorting and opening, writing the features, translating.
  GEN_TRY(tav_writer_frame(w, "RPD-Format ...", 3 * out->num_lyrs));
  int film_x = 0, film_y = 0;
  std::string film(out->film_size, strnlen(out->film_size, sizeof out->film_size));
  // The numbers are not used further here; the call makes a bad film size stop the export before a
  // layer is touched. rpd_write_job_file parses the text again.
  GEN_TRY(rpd_parse_film_size(film.c_str(), &film_x, &film_y, nullptr));
  int lyr_pol_level = -1, start_pol_sort = -1;
  GEN_TRY(rpd_read_out_const(out->format, &lyr_pol_level, &start_pol_sort));
  if (start_pol_sort <= 0 || lyr_pol_level <= 0)
    gen__err_ext(RPD_ERR_POLARITY, "no RPD polarity_level line with a level and a start in hooks/out_const");
  // Both numbers are required and have no defaults in this writer, so the -1 of a missing file or
  // line ends the export here.
  GEN_CHECK(start_pol_sort > 0 && lyr_pol_level > 0, RPD_ERR_POLARITY);

  for (int i = 0; i < out->num_lyrs; i++) {
    std::string name = entry_name(out->lyrs[i]);
    int lyr = -1;
    GEN_TRY(output_layer(out, i, &lyr));
    mat_limits_struc box;
    GEN_TRY(rpd_layer_limits(out->stpid, out, i, &box));
    // The offsets move the lower left corner of the limits to 0: an xmin of -500 gives 500. An
    // empty layer is recognised by xmin alone and is not moved.
    int x_off = box.xmin == MAT_LIMITS_EMPTY ? 0 : -box.xmin;
    int y_off = box.xmin == MAT_LIMITS_EMPTY ? 0 : -box.ymin;

    std::string title = "RPD-Format ..." + name;
    if (title.size() > 199) title.resize(199);
    gen__com_progress_title(title.c_str());
    GEN_TRY(tav_writer_step(w, "RPD-Format ...", 1));
    sorted_layers sorted;
    GEN_TRY(rpd_sort_layers(lyr, lyr_pol_level, start_pol_sort, sorted));
    FILE *fp = nullptr;
    GEN_TRY(rpd_open_features_file(lyr, out, &fp, names[static_cast<size_t>(i)]));
    tav_writer_step_close();
    // A stop is acted on between steps, after the step is closed; returning here still closes the
    // temporary layers through sorted.
    if (w.stop) return RPD_ERR_STOP;

    GEN_TRY(tav_writer_step(w, "RPD-Format ...", 1));
    GEN_TRY(rpd_write_feature_section(lyr, sorted.sorted, out, i, fp, x_off, y_off));
    // Closed before the translator starts, since buffered text would otherwise be missing from the
    // file it reads.
    GEN_TRY(tav_writer_close(w, &fp, true));
    sorted.close();
    tav_writer_step_close();
    if (w.stop) return RPD_ERR_STOP;

    GEN_TRY(tav_writer_step(w, "RPD-Format ...", 1));
    if (int s = rpd_run_translator(out->resolution, names[static_cast<size_t>(i)])) {
      gen__err_ext(s, GEN_MSG("tav_rpd", 408, "RPD-Translator Error for layer: %s"), name.c_str());
      return s;
    }
    tav_writer_step_close();
    if (w.stop) return RPD_ERR_STOP;
  }
  // Written last, so a stop or a failed layer leaves no new job file.
  GEN_TRY(rpd_write_job_file(out, names, out->dir_path));
  tav_writer_frame_close();
  return 0;
}

void rpd_reset() { rpd_state = rpd_state_struc{}; }

} // namespace

int rpd_read_env(void) {
  const char *flag = std::getenv("HALVERN_RPD_BREAK_SURFACE");
  // On when the variable is unset; once set, only a value beginning with Y or y keeps it on, and
  // an empty one turns it off.
  rpd_state.break_surface = !flag || flag[0] == 'Y' || flag[0] == 'y';
  const char *server = std::getenv("GERBER_PLOT_SERVER");
  rpd_state.plot_server = server ? server : "/";
  if (rpd_state.plot_server.size() > RPD_PATH_MAX) {
    gen__err_ext(RPD_ERR_INTERNAL, "GERBER_PLOT_SERVER is longer than %d characters", static_cast<int>(RPD_PATH_MAX));
    return RPD_ERR_INTERNAL;
  }
  return 0;
}

int rpd_parse_film_size(const char *film_size, int *film_x, int *film_y, size_t *sep_at) {
  GEN_CHECK(GEN_PTR_OK(film_size) && GEN_PTR_OK(film_x) && GEN_PTR_OK(film_y), RPD_ERR_INTERNAL);
  *film_x = *film_y = kIntMax;
  double x = 0, y = 0;
  const char *end = nullptr, *end2 = nullptr;
  // Exactly one separator character is accepted, and it can be anything but a digit or a point.
  // "24000 x 28000" fails because the second number would have to begin at the x.
  bool ok = decimal(film_size, &x, &end) && *end && !(end[0] >= '0' && end[0] <= '9') && end[0] != '.' &&
            decimal(end + 1, &y, &end2) && *end2 == '\0';
  if (!ok) {
    gen__err_ext(RPD_ERR_INTERNAL, "film size \"%s\" is not two numbers of mils with one separator (24000x28000)",
                 film_size);
    return RPD_ERR_INTERNAL;
  }
  // Truncated after the half is added: a size below half a unit is 0.
  x = std::trunc(x * kDbPerMil + 0.5);
  y = std::trunc(y * kDbPerMil + 0.5);
  // Tested while still a double, because casting a value outside the int range is undefined.
  // 0.00004 mils gives 0.4064 + 0.5, truncated to 0, and is refused.
  GEN_CHECK(x > 0.0 && x < 0x7fffffff, RPD_ERR_INTERNAL);
  GEN_CHECK(y > 0.0 && y < 0x7fffffff, RPD_ERR_INTERNAL);
  *film_x = static_cast<int>(x);
  *film_y = static_cast<int>(y);
  if (sep_at) *sep_at = static_cast<size_t>(end - film_size);
  return 0;
}

int rpd_layer_limits(int step, const tav_out_params_struc *out, int index, mat_limits_struc *box) {
  GEN_CHECK(GEN_PTR_OK(out) && GEN_PTR_OK(box) && index >= 0 && index < out->num_lyrs, RPD_ERR_INTERNAL);
  GEN_CHECK(step == out->stpid, RPD_ERR_INTERNAL);
  int lyr = -1;
  GEN_TRY(output_layer(out, index, &lyr));
  GEN_TRY(dml__f_read(lyr, 1));
  GEN_TRY(dml__f_lyr_limits_text_mode(lyr, 0, box));
  // Returned before any arithmetic, so callers can still recognise the empty mark in xmin.
  if (box->xmin == MAT_LIMITS_EMPTY) return 0;

  int sx = 0, sy = 0;
  GEN_TRY(rpd_symbol_limits(lyr, &sx, &sy));
  // Only the lower sides move, and only for a symbol limit above 0; the -2147483647 that means no
  // symbol fails this test too. An xmin of 100 and a limit of 30 give 70.
  if (sx > 0) box->xmin -= sx;
  if (sy > 0) box->ymin -= sy;

  // The placement turned about its datum (no move).
  tav_out_place_struc place{};
  GEN_TRY(tav__out_lyr_placement(out, index, 0, 0, 0, &place));
  mat_trans_struc t{};
  t.datum_x = t.target_x = place.datum_x;
  t.datum_y = t.target_y = place.datum_y;
  t.rot = place.quarter_turns;
  t.mirror = place.mirror;
  GEN_TRY(mat__trans_limits_local2world(box, &t));

  const tav_out_lyr_struc &l = out->lyrs[index];
  if ((l.f_trans.flags & TAV_OUT_FTRANS_SCALE) && out->scale_mode != 3) {
    auto scaled = [](int &lo, int &hi, double f, int shift, int datum) {
      double k = std::trunc((f - 1) * shift + (static_cast<double>(lo) - datum));
      double h = std::trunc(((static_cast<double>(hi) - datum) + k) * f + datum);
      double n = datum + k;
      // The range is checked in double before the casts, and both sides are stored only when both
      // fit. A failure returns from the lambda alone, so GEN_TRY at the calls has to pass it on.
      GEN_CHECK(std::fabs(n) < kIntMax && std::fabs(h) < kIntMax, RPD_ERR_INTERNAL);
      lo = static_cast<int>(n);
      hi = static_cast<int>(h);
      return 0;
    };
    GEN_TRY(scaled(box->xmin, box->xmax, l.f_trans.x_scale, l.x_shift, l.f_trans.x));
    GEN_TRY(scaled(box->ymin, box->ymax, l.f_trans.y_scale, l.y_shift, l.f_trans.y));
  }
  if (l.comp_mode) {
    // Starting at 0 keeps negative entries from shrinking the box; -5, 20 and 10 widen it by 20 on
    // each side.
    int grow = 0;
    for (int c : l.comp) grow = std::max(grow, c);
    box->xmin -= grow;
    box->ymin -= grow;
    box->xmax += grow;
    box->ymax += grow;
  }
  return 0;
}

int rpd_run_translator(int resolution, const std::string &fname) {
  std::string program = std::string(vek__ver_get_epath("rpd")) + "/rpd/rpd.exe";
  if (gen__unix_access(program.c_str(), 0) != 0) {
    gen__err_ext(RPD_ERR_TRANSLATOR, "RPD translator not found - %s", program.c_str());
    return gen__log_internal("gen__unix_access(pname_trans,0)==0", __FILE__, __LINE__, RPD_ERR_TRANSLATOR);
  }
  GEN_CHECK(!fname.empty(), RPD_ERR_INTERNAL);
  if (resolution <= 0 || resolution == kIntMax)
    gen__err_ext(RPD_ERR_INTERNAL, "resolution %d out of range (above 0)", resolution);
  GEN_CHECK(resolution > 0 && resolution < 0x7fffffff, RPD_ERR_INTERNAL);

  // rpd_write_job_file builds the image name with the same suffix; both have to change together.
  std::string image = fname + ".rpd", res = std::to_string(resolution);
  char result[GEN_PATH_MAX] = "";
  GEN_TRY(gen__fs_tempname(nullptr, "rpd", result));
  std::string result_path = result;
  // The result file goes whatever the translator did.
  struct remove_result {
    const std::string &path;
    ~remove_result() { gen__unix_unlink(path.c_str()); }
  } remover{result_path};
  // argv points into these strings, so the vector must not change once the pointers are taken; the
  // null pointer marks the end of the arguments.
  std::vector<std::string> words = {program, res, fname, image, result_path};
  std::vector<char *> argv;
  for (auto &w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  GEN_TRY(gen__unix_execute(program.c_str(), -1, -1, argv.data(), 1));

  char *bytes = nullptr;
  int64_t length = 0;
  // Success is read from the result file, which must be a regular file beginning with OK. The
  // image itself is not looked at here.
  bool ok = gen__fs_file_type(result) == 1 && gen__fs_file_read(result, &bytes, &length) == 0 && length >= 2 &&
            bytes[0] == 'O' && bytes[1] == 'K';
  if (!ok) {
    std::string said = bytes ? std::string(bytes, static_cast<size_t>(std::min<int64_t>(length, 80))) : "";
    said.erase(std::find(said.begin(), said.end(), '\n'), said.end());
    gen__err_ext(RPD_ERR_TRANSLATOR, "RPD translator result for %s: %s", fname.c_str(),
                 bytes ? ("\"" + said + "\" instead of OK").c_str() : "no result file");
  }
  if (bytes) gen__mem_free(bytes, 1, __FILE__, __LINE__);
  return ok ? 0 : RPD_ERR_TRANSLATOR;
}

int rpd_write_job_file(const tav_out_params_struc *out, std::vector<std::string> &names, const char *dir_path) {
  GEN_CHECK(GEN_PTR_OK(out) && GEN_PTR_OK(dir_path) && rpd_state.w, RPD_ERR_INTERNAL);
  int images = 0;
  // The count stands at the head of the job file, so it is taken first. The name of a missing file
  // is cleared and the loop below skips empty names, which keeps the count equal to the number of
  // IMAGE_INFO lines.
  for (auto &n : names) {
    int type = n.empty() ? 0 : gen__fs_file_type(n.c_str());
    if (n.empty()) {
      gen__log_write_severity("ERROR", GEN_MSG("tav_rpd", 1693, "File - %s not found"), n.c_str());
    } else if (type == 0) {
      gen__log_write_severity("ERROR", GEN_MSG("tav_rpd", 1699, "File - %s not found"), n.c_str());
      n.clear();
    } else if (type != 1) {
      gen__log_write_severity("ERROR", GEN_MSG("tav_rpd", 1704, "Illegal file type - %s"), n.c_str());
      return RPD_ERR_INTERNAL;
    } else {
      images++;
    }
  }
  std::string job;
  GEN_TRY(job_name_of(out->stpid, job));
  std::string dir(dir_path, strnlen(dir_path, TAV_OUT_PATH_LEN + 1));
  std::string path = dir + "/" + job + ".prm";
  if (dir.empty() || path.size() > RPD_PATH_MAX) {
    gen__err_ext(RPD_ERR_OPEN, "job file path refused - %s (%s)", path.c_str(),
                 dir.empty() ? "no output folder" : "longer than 512 characters");
    return RPD_ERR_OPEN;
  }
  // The film size with its separator as a blank: width and height.
  size_t sep = 0;
  int fx = 0, fy = 0;
  std::string film(out->film_size, strnlen(out->film_size, sizeof out->film_size));
  GEN_TRY(rpd_parse_film_size(film.c_str(), &fx, &fy, &sep));
  // The position found by the parser turns "24000x28000" into "24000 28000".
  film[sep] = ' ';

  std::string text = "NUM_OF_IMAGES " + std::to_string(images);
  for (size_t i = 0; i < names.size(); i++) {
    const std::string &n = names[i];
    if (n.empty()) continue;
    size_t slash = n.rfind('/');
    // The last slash splits folder and file: "/out/top" gives the image "top.rpd" and the folder
    // "/out/" with its slash.
    GEN_CHECK(slash != std::string::npos, RPD_ERR_OPEN);
    std::string image = n.substr(slash + 1) + ".rpd";
    if (image.size() > RPD_IMAGE_NAME_MAX) {
      gen__err_ext(RPD_ERR_OPEN, "image name refused - %s (longer than %d characters)", image.c_str(),
                   static_cast<int>(RPD_IMAGE_NAME_MAX));
      return RPD_ERR_OPEN;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, " %d %d ", out->rpd_image_info2, std::max(out->rpd_image_info3, 1));
    text += "\nIMAGE_INFO " + image + buf + rpd_state.plot_server + " " + n.substr(0, slash + 1);
    text += "\nFILM_INFO " + std::string(out->rpd_film_info2, strnlen(out->rpd_film_info2, TAV_OUT_TEXT_LEN + 1)) +
            " " + std::string(out->rpd_film_info1, strnlen(out->rpd_film_info1, TAV_OUT_TEXT_LEN + 1)) + " " + film +
            " ";
    // names and out->lyrs share the index i, which is why missing files are cleared above and not
    // removed from the vector.
    text += out->lyrs[i].hw_flag == 1 ? "\nHW_PARAMS 1 1 0 " : "\nHW_PARAMS 0 1 0 ";
  }
  text += "\n";
  FILE *fp = nullptr;
  if (tav_writer_open_document(*rpd_state.w, path, &fp) != 0) {
    gen__err_ext(RPD_ERR_OPEN, "unable to open file - %s", path.c_str());
    GEN_CHECK(fp != nullptr, RPD_ERR_OPEN);
  }
  GEN_TRY(write_text(fp, text));
  GEN_TRY(tav_writer_close(*rpd_state.w, &fp, true));
  return 0;
}

extern "C" int tav__rpd_write(const tav_out_params_struc *out) try {
  tav_writer_struc w{"tav_rpd", RPD_ERR_INTERNAL, RPD_ERR_STOP, rpd_reset, 0, 0, {}};
  GEN_TRY(tav_writer_begin(w, out, true));
  // w lives in this call only, so the shared pointer is cleared again after the export;
  // tav_writer_end gets the status whether the export worked or not.
  rpd_state.w = &w;
  int status = rpd_export(w, out);
  rpd_state.w = nullptr;
  return tav_writer_end(w, status);
} GEN_CATCH(RPD_ERR_INTERNAL, RPD_ERR_INTERNAL)
