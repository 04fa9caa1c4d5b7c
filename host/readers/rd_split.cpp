// Splitters of multi-part files: a Gerber file whose M02/M00 block is
// followed by more data blocks, an Excellon file whose M30 is followed by a
// header or holes. Each part becomes a file of its own; the readers of the
// parts are in rd_gerber*.cpp and rd_excellon.cpp.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "gen/gen.h"
#include "readers/readers.h"
#include "readers/rd_util.h"
#include "tav_inp.h"

namespace {

std::string trimmed(const std::string &s, size_t b, size_t e) {
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) b++;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) e--;
  return s.substr(b, e - b);
}

// Writes text to a new file path (never over an existing one).
int write_new(const std::string &path, const char *text, size_t length) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    gen__err_ext(RD_ERR_OPEN, "cannot create the part file %s", path.c_str());
    return RD_ERR_OPEN;
  }
  size_t done = 0;
  while (done < length) {
    ssize_t n = ::write(fd, text + done, length - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  int c = ::close(fd);
  if (done != length || c != 0) {
    ::unlink(path.c_str());
    gen__err_ext(RD_ERR_OPEN, "cannot write the part file %s", path.c_str());
    return RD_ERR_OPEN;
  }
  return 0;
}

// Writes the parts (byte ranges of text) at part_path, part_path_2, ...; a
// name that is taken gets a further "_n" until it is free. The names written
// go to *parts_p (gen__str_list_text_free).
int write_parts(const std::string &text, const std::vector<size_t> &cuts, const char *part_path, char ***parts_p,
                int *num_parts_p) {
  std::vector<std::string> names;
  int s = 0;
  for (size_t k = 0; k + 1 < cuts.size() && s == 0; k++) {
    std::string name = part_path;
    if (k > 0) name += "_" + std::to_string(k + 1);
    for (int n = 1; gen__fs_file_type(name.c_str()) != 0 && n < 1000000; n++) name += "_" + std::to_string(n);
    s = write_new(name, text.data() + cuts[k], cuts[k + 1] - cuts[k]);
    if (s == 0) names.push_back(name);
  }
  if (s) {
    for (const std::string &n : names) ::unlink(n.c_str());
    return s;
  }
  char **list = static_cast<char **>(gen__mem_calloc(names.size() + 1, sizeof(char *), 1, __FILE__, __LINE__));
  if (!list) return RD_ERR_INTERNAL;
  for (size_t i = 0; i < names.size(); i++) list[i] = gen__str_dup_fn(names[i].c_str(), __FILE__, __LINE__);
  *parts_p = list;
  *num_parts_p = static_cast<int>(names.size());
  return 0;
}

bool is_program_end(const std::string &block) {
  return block == "M02" || block == "M00" || block == "M2" || block == "M0";
}

// Cut positions of a Gerber text: after every M02/M00 block that data
// blocks follow; the first cut is 0 and the last the text's end.
std::vector<size_t> gerber_cuts(const std::string &t, char sep) {
  std::vector<size_t> cuts{0};
  size_t pending = std::string::npos;   // end of an M02/M00 block not yet followed by data
  size_t b = 0;
  while (b < t.size()) {
    size_t e = t.find(sep, b);
    size_t end = e == std::string::npos ? t.size() : e + 1;
    std::string block = trimmed(t, b, e == std::string::npos ? t.size() : e);
    if (!block.empty()) {
      if (is_program_end(block)) {
        if (pending == std::string::npos) pending = end;
      } else if (pending != std::string::npos) {
        // Line ends after the end block stay with the part it closes.
        size_t cut = pending;
        while (cut < t.size() && (t[cut] == '\r' || t[cut] == '\n')) cut++;
        cuts.push_back(cut);
        pending = std::string::npos;
      }
    }
    b = end;
  }
  cuts.push_back(t.size());
  return cuts;
}

bool is_hole_line(const std::string &l) {
  return l.size() >= 2 && (l[0] == 'X' || l[0] == 'Y') &&
         (std::isdigit(static_cast<unsigned char>(l[1])) || l[1] == '-' || l[1] == '+' || l[1] == '.');
}

// Cut positions of an Excellon text: after every M30 line that a header
// (M48) or holes follow before the next M30.
std::vector<size_t> excellon_cuts(const std::string &t) {
  std::vector<size_t> cuts{0};
  size_t pending = std::string::npos;
  size_t b = 0;
  while (b < t.size()) {
    size_t e = t.find('\n', b);
    size_t end = e == std::string::npos ? t.size() : e + 1;
    std::string line = trimmed(t, b, e == std::string::npos ? t.size() : e);
    if (line == "M30") {
      if (pending == std::string::npos) pending = end;
    } else if (pending != std::string::npos && (line == "M48" || is_hole_line(line))) {
      // The lines between the end and the new header or hole open the next part.
      cuts.push_back(pending);
      pending = std::string::npos;
    }
    b = end;
  }
  cuts.push_back(t.size());
  return cuts;
}

int split_text(const char *path, const std::vector<size_t> &cuts, const std::string &text, const char *part_path,
               int *split, char ***parts, int *num_parts) {
  if (cuts.size() <= 2) return 0;   // one part: not split
  GEN_TRY(write_parts(text, cuts, part_path, parts, num_parts));
  *split = 1;
  (void)path;
  return 0;
}

bool args_ok(const char *part_path, int *split, char ***parts, int *num_parts) {
  if (!split || !parts || !num_parts || !part_path || !*part_path) return false;
  *split = 0;
  *parts = nullptr;
  *num_parts = 0;
  return true;
}

} // namespace

extern "C" {

int tav__igbr_split(const char *path, char sep, const char *part_path, int *split, char ***parts,
                    int *num_parts) try {
  if (!path || !args_ok(part_path, split, parts, num_parts))
    return gen__log_internal("path && part_path && split", __FILE__, __LINE__, RD_ERR_INTERNAL);
  std::string text;
  GEN_TRY(rd::read_all(path, &text));
  return split_text(path, gerber_cuts(text, sep ? sep : '*'), text, part_path, split, parts, num_parts);
} GEN_CATCH(RD_ERR_INTERNAL, RD_ERR_INTERNAL)

int tav__iexc_split(const tav_inp_struc *entry, const char *part_path, int *split, char ***parts,
                    int *num_parts) try {
  if (!entry || !args_ok(part_path, split, parts, num_parts))
    return gen__log_internal("entry && part_path && split", __FILE__, __LINE__, RD_ERR_INTERNAL);
  std::string text;
  GEN_TRY(rd::read_all(entry->lib.path, &text));
  return split_text(entry->lib.path, excellon_cuts(text), text, part_path, split, parts, num_parts);
} GEN_CATCH(RD_ERR_INTERNAL, RD_ERR_INTERNAL)

} // extern "C"
