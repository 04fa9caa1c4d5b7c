// The DPF reader's entries for the input road: recognition by chunks of the
// file, the translation of an entry into its target layer (one buffer, its
// progress by bytes with the stop flag) and the DPF line of the input report.
// The language and the parser are in the other tav_idpf files.
#include <cstring>
#include <string>

#include "dml/dml.h"
#include "gen/gen.h"
#include "photoplot/tav_idpf.h"
#include "readers/rd_frame.h"
#include "tav_inp.h"
#include "tav_inp_api.h"

namespace {

constexpr size_t kChunk = 10000;            // recognition buffer; chunks of kChunk - 1 bytes
constexpr size_t kProgressChunk = 256 * 1024;   // bytes of text per progress step
const char *const k_sniff_keys[] = {"C", "R", "BO", "B", "COM", "CO", "T", "D", "S"};

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// What the chunks of one file have shown so far.
struct sniff {
  int needed = 3;          // definitions that make a file DPF
  int definitions = 0;
  bool unit = false;
  bool definition = false;
  int numbers = 0;
};

// Aperture definitions in [from, end) of an upper-cased chunk: 'A', 1 to 9
// digits, '=' and a shape keyword.
void count_definitions(const char *from, const char *end, sniff *s) {
  for (const char *p = from; p < end && s->definitions < s->needed; p++) {
    if (*p != 'A') continue;
    const char *q = p + 1;
    while (q < end && *q >= '0' && *q <= '9' && q - p <= 10) q++;
    size_t digits = static_cast<size_t>(q - p - 1);
    if (digits < 1 || digits > 9 || q >= end || *q != '=') continue;
    q++;
    for (const char *key : k_sniff_keys) {
      size_t n = std::strlen(key);
      if (static_cast<size_t>(end - q) >= n && std::memcmp(q, key, n) == 0) {
        s->definitions++;
        s->definition = true;
        break;
      }
    }
    p = q - 1;
  }
}

// The first chunk's numbers: pieces between 'M', 'D' and 'F' that begin
// with a digit or with '-' and a digit.
int count_numbers(const char *p, const char *end) {
  int n = 0;
  while (p < end) {
    while (p < end && (*p == 'M' || *p == 'D' || *p == 'F')) p++;
    if (p == end) break;
    if ((*p >= '0' && *p <= '9') || (*p == '-' && p + 1 < end && p[1] >= '0' && p[1] <= '9')) n++;
    while (p < end && *p != 'M' && *p != 'D' && *p != 'F') p++;
  }
  return n;
}

// The unit of the first chunk: a 'U', an '=' after it and an 'M' or 'I'
// after that; the definitions are then looked for after the '='.
const char *first_chunk_unit(const char *chunk, const char *end, sniff *s) {
  const char *u = static_cast<const char *>(std::memchr(chunk, 'U', static_cast<size_t>(end - chunk)));
  if (!u) return chunk;
  const char *from = u + (end - u >= 4 && std::memcmp(u, "UNIT", 4) == 0 ? 4 : 1);
  if (from > end) from = end;
  const char *eq = static_cast<const char *>(std::memchr(from, '=', static_cast<size_t>(end - from)));
  if (!eq) return from;
  from = eq + 1;
  for (const char *p = from; p < end; p++)
    if (*p == 'M' || *p == 'I') {
      s->unit = true;
      break;
    }
  return from;
}

bool regular_file(const char *path) { return gen__fs_file_type(path) == 1; }

bool is_dpf(int format) { return format == TAV_FORMAT_DPF; }

} // namespace

int idpf_identify_file(const char *path, int *result) {
  GEN_CHECK(GEN_PTR_OK(path) && GEN_PTR_OK(result), IDPF_ERR_INTERNAL);
  *result = 0;
  if (!regular_file(path)) {
    gen__err_ext(IDPF_ERR_FILE, GEN_MSG("tav_idpf", 609, "Illegal file type - %s"), path);
    return IDPF_ERR_FILE;
  }
  int numbers_needed = gen__str_cmp_w(path, "*.dpf") ? 2 : 20;
  int64_t size = gen__fs_file_size(path);
  FILE *fp = gen__fs_fopen(path, "r", __FILE__, __LINE__);
  if (!fp) {
    gen__err_ext(IDPF_ERR_FILE, GEN_MSG("tav_idpf", 622, "unable to open file - %s"), path);
    return IDPF_ERR_FILE;
  }
  sniff s;
  s.needed = size < 500 ? 2 : 3;
  std::string buffer;
  buffer.resize(kChunk);
  int limit = 5;
  for (int chunk = 0; chunk < limit; chunk++) {
    size_t got = std::fread(buffer.data(), 1, kChunk - 1, fp);
    if (got == 0) break;
    char *text = buffer.data();
    for (size_t i = 0; i < got; i++) text[i] = upper(text[i]);
    const char *end = text + got;
    const char *from = chunk == 0 ? first_chunk_unit(text, end, &s) : text;
    count_definitions(from, end, &s);
    if (chunk == 0) s.numbers = count_numbers(text, end);
    if (s.unit && s.definitions >= 1) limit = 10;
    if (s.definitions >= s.needed || s.definitions == 0) break;
  }
  gen__fs_fclose(fp, __FILE__, __LINE__);
  int count = s.definitions + (s.unit ? 1 : 0);
  *result = count >= s.needed || (s.unit && s.definition && s.numbers > numbers_needed);
  return 0;
}

extern "C" int idpf_identify(int, tav_inp_struc *inp, int num_inp, int entry_num) try {
  GEN_CHECK(GEN_PTR_OK(inp) && num_inp >= 1 && entry_num >= 0 && entry_num < num_inp, IDPF_ERR_INTERNAL);
  tav_inp_struc *e = &inp[entry_num];
  e->user.identify = 0;
  if (e->lib.is_dir) return 0;
  int dpf = 0;
  GEN_TRY(idpf_identify_file(e->lib.path, &dpf));
  if (dpf) {
    e->user.identify = 1;
    e->user.format = TAV_FORMAT_DPF;
    e->user.visible = 1;
  }
  return 0;
} GEN_CATCH(IDPF_ERR_MEMORY, IDPF_ERR_INTERNAL)

int idpf_translate_text(int layer, int job, char *buf, size_t len, int *stop) {
  GEN_CHECK(GEN_PTR_OK(buf), IDPF_ERR_INTERNAL);
  len = idpf_prepare_text(buf, len);
  buf[len] = '\0';
  idpf_sym_counter = 0;
  count_rec = 0;
  idpf_buf = buf;
  idpf_buf_end = buf + len;
  idpf_target_layer = layer;
  rd::progress bar("DPF ...", len, kProgressChunk, stop, stop != nullptr);
  idpf_progress = stop ? &bar : nullptr;
  int s = idpf_parse(buf, static_cast<long>(len), layer, job, idpf_default_trans, 0, -1, nullptr);
  idpf_progress = nullptr;
  idpf_buf = idpf_buf_end = nullptr;
  return s;
}

int idpf_translate_file(int layer, int job, const char *path, int *stop) {
  GEN_CHECK(GEN_PTR_OK(path), IDPF_ERR_INTERNAL);
  if (!regular_file(path)) {
    gen__err_ext(IDPF_ERR_FILE, GEN_MSG("tav_idpf", 864, "Illegal file type - %s"), path);
    return IDPF_ERR_FILE;
  }
  int64_t size = gen__fs_file_size(path);
  FILE *fp = size >= 0 ? gen__fs_fopen(path, "r", __FILE__, __LINE__) : nullptr;
  if (!fp) {
    gen__err_ext(IDPF_ERR_FILE, GEN_MSG("tav_idpf", 880, "unable to open file - %s"), path);
    return IDPF_ERR_FILE;
  }
  // One buffer of the file's size and ten bytes: the text is prepared in it.
  std::string buffer;
  try {
    buffer.resize(static_cast<size_t>(size) + 10);
  } catch (const std::exception &) {
    gen__fs_fclose(fp, __FILE__, __LINE__);
    return gen__log_internal("(buf) != ((void *)0)", __FILE__, __LINE__, IDPF_ERR_MEMORY);
  }
  size_t got = std::fread(buffer.data(), 1, static_cast<size_t>(size), fp);
  gen__fs_fclose(fp, __FILE__, __LINE__);
  if (got != static_cast<size_t>(size)) return gen__log_internal("ptr_size == f_size", __FILE__, __LINE__, IDPF_ERR_INTERNAL);
  idpf_path = path;
  int s = idpf_translate_text(layer, job, buffer.data(), got, stop);
  idpf_path = nullptr;
  return s;
}

extern "C" int idpf_translate(int jobid, tav_inp_struc *inp, int num_inp, int entry_num, int *break_p) try {
  if (int s = rd::check_entry(inp, num_inp, entry_num, break_p, is_dpf, IDPF_ERR_INTERNAL, __FILE__, __LINE__))
    return s;
  tav_inp_struc *e = &inp[entry_num];
  GEN_CHECK(dml_id_ok(e->layer.target, DML_ENT_TYPE_LYR), IDPF_ERR_INTERNAL);
  const char *slash = std::strrchr(e->lib.path, '/');
  const char *name = slash ? slash + 1 : e->lib.path;
  std::string title = std::string(gen__nls_nlst(GEN_MSG("tav_idpf", 753, "Translating - "))) + name;
  gen__com_progress_title(title.substr(0, 199).c_str());
  idpf_text_replaced = 0;
  int stop = 0;
  int s = idpf_translate_file(e->layer.target, jobid, e->lib.path, &stop);
  if (s == INP_ERR_STOPPED && stop) {
    *break_p = 1;
    return 0;
  }
  if (s) return gen__log_status_check(s, __FILE__, __LINE__);
  e->udcode_flag = static_cast<unsigned char>(idpf_text_replaced != 0);
  return 0;
} GEN_CATCH(IDPF_ERR_MEMORY, IDPF_ERR_INTERNAL)

int idpf_report_entry(FILE *fp, const tav_inp_struc *inp) {
  GEN_CHECK(GEN_PTR_OK(fp) && GEN_PTR_OK(inp), IDPF_ERR_INTERNAL);
  if (!(inp->translated && inp->udcode_flag)) return 0;
  std::fputs("\n", fp);
  std::fputs("        ", fp);
  std::fputs(gen__nls_nlst(GEN_MSG("tav_idpf", 832, "Some illegal charaters were replaced by '?'s.\n")), fp);
  std::fputs("\n", fp);
  return 0;
}
