// IPC-D-356 netlist reader: the test and tooling records of a file into the
// reference netlist (key 1) of the entry's step, through the record codec
// that the netlist writer uses (ipc356.h). The netlist is replaced only when
// the whole file reads; recognition is in rd_others.cpp.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dml/dml.h"
#include "dml/dml_eda.h"
#include "gen/gen.h"
#include "readers/ipc356.h"
#include "readers/rd_frame.h"
#include "readers/rd_util.h"
#include "readers/readers.h"
#include "tav_inp.h"

namespace {

constexpr size_t kProgressChunk = 256 * 1024;

struct net_in {
  std::string name;
  std::vector<net_point> points;
};

// The netlist as read, kept until the whole file has been read.
struct netlist_in {
  std::vector<net_in> nets;
  std::map<std::string, size_t> index;        // record name -> net
  std::map<std::string, std::string> names;   // short name -> long name ("P" lines)
  std::vector<net_point> tooling;
  int records = 0;
  int skipped = 0;            // broken records, each warned about
  std::string first_broken;   // the first one's error, with its line
  int no_net = 0;             // test records of pads on no net, skipped
  long first_no_net = 0;      // the line of the first
};

// Access code of a record: 00 both sides, 01 top, the bottom layer's number
// (the board's copper layer count) bottom, numbers between them inner layers.
int side_of(int access, int copper) {
  if (access == 0) return DML_NET_BOTH;
  if (access == 1) return DML_NET_TOP;
  if (copper <= 1 || access >= copper) return DML_NET_BOTTOM;
  return DML_NET_INNER;
}

net_point point_of(const ipc356::record &rec, int copper) {
  net_point p{};
  p.x = rec.x;
  p.y = rec.y;
  p.feat_num = -1;
  p.lyr_id = -1;
  p.side = rec.tooling ? DML_NET_BOTH : side_of(rec.access, copper);
  if (rec.drilled) p.radius = rec.hole / 2;
  if (rec.has_size) {
    p.width = rec.width;
    p.height = rec.height;
  }
  p.flags = rec.mask & DML_NET_F_MASK;
  if (rec.mid) p.flags |= DML_NET_F_MID;
  if (rec.comment) p.flags |= DML_NET_F_COMMENT;
  if (rec.drilled && rec.plated) p.flags |= DML_NET_F_PLATED;
  if (rec.type == "VIA") p.flags |= DML_NET_F_VIA;
  else if (rec.type == "FIDIC") p.flags |= DML_NET_F_FIDUCIAL;
  else if (rec.type == "TEST") p.flags |= DML_NET_F_TEST;
  return p;
}

void add_record(netlist_in &n, const ipc356::record &rec, int copper) {
  n.records++;
  net_point p = point_of(rec, copper);
  if (rec.tooling) {
    n.tooling.push_back(p);
    return;
  }
  auto long_name = n.names.find(rec.name);
  const std::string &name = long_name == n.names.end() ? rec.name : long_name->second;
  auto it = n.index.find(name);
  if (it == n.index.end()) {
    it = n.index.emplace(name, n.nets.size()).first;
    n.nets.push_back(net_in{name, {}});
  }
  n.nets[it->second].points.push_back(p);
}

// One line of the file; false ends the reading (the end record or an error).
bool read_line(rd::frame &r, const std::string &line, ipc356::numbering *num, netlist_in &n, int copper) {
  if (line.find_first_not_of(" \t") == std::string::npos) return true;
  ipc356::record rec;
  std::string error;
  if (line[0] == 'C') {
    // A commented-out record reads as a point with its comment flag; any
    // other comment is skipped.
    if (ipc356::is_record(line) && ipc356::parse_record(line, *num, &rec, &error)) add_record(n, rec, copper);
    return true;
  }
  if (line[0] == 'P') {
    std::string short_name, long_name;
    if (line.compare(0, 8, "P  UNITS") == 0) {
      int units = ipc356::parse_units_line(line);
      if (units < 0) return r.syntax("units that are not read: " + line.substr(3));
      *num = ipc356::coords(units);
    } else if (ipc356::parse_name_line(line, &short_name, &long_name)) {
      n.names[short_name] = long_name;
    }
    return true;   // job, title, version and other parameters change no net
  }
  if (line.compare(0, 3, "999") == 0) return false;
  if (ipc356::is_record(line) && line[0] == '3') {
    if (ipc356::parse_record(line, *num, &rec, &error)) {
      add_record(n, rec, copper);
      return true;
    }
    // Pads on no net are no points of the netlist: skipped, with one word
    // at the end. A broken record is skipped with a word; the file fails
    // only when none of its records reads.
    if (error == ipc356::kNoNetName) {
      if (n.no_net++ == 0) n.first_no_net = r.line;
      return true;
    }
    gen__log_write_severity("WARNING", "%s (line %ld), record skipped - %s\n", error.c_str(), r.line, r.path);
    if (n.skipped++ == 0) n.first_broken = error + " (line " + std::to_string(r.line) + ")";
    return true;
  }
  if (line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
      std::isdigit(static_cast<unsigned char>(line[1])) && std::isdigit(static_cast<unsigned char>(line[2]))) {
    r.warn_once("records of operation " + line.substr(0, 3) + " are not read");
    return true;
  }
  return r.syntax("line that is no IPC-D-356 record");
}

// Replaces the step's reference netlist by the one read.
int store(int stpid, const netlist_in &n) {
  int netid = -1;
  GEN_TRY(dml__net_key2netid(stpid, DML_NET_KEY_REF, &netid));
  GEN_TRY(dml__net_close(netid));
  for (const net_in &net : n.nets) {
    int k = -1;
    GEN_TRY(dml__net_add_net(netid, net.name.c_str(), &k));
    for (const net_point &p : net.points) GEN_TRY(dml__net_add_point(netid, k, &p));
  }
  for (const net_point &p : n.tooling) GEN_TRY(dml__net_add_tooling_point(netid, &p));
  return dml__net_set_active(netid);
}

int read_ipc356(int jobid, tav_inp_struc *e, int *break_p) {
  if (!dml_id_ok(e->stpid, DML_ENT_TYPE_STP)) {
    gen__err_ext(RD_ERR_NO_STEP, "A netlist is read into a step; none was given - %s", e->lib.path);
    return RD_ERR_NO_STEP;
  }
  rd::frame r;
  r.entry = e;
  r.path = e->lib.path;
  r.job = jobid;
  if (rd::read_all(r.path, &r.text) != 0) {
    gen__err_ext(RD_ERR_OPEN, "Cannot read the file - %s", r.path);
    return RD_ERR_OPEN;
  }
  int lst = -1, copper = 0;
  dml_prop_struc props[] = {{"job_lstid", &lst}};
  GEN_TRY(dml__data_getv(e->stpid, props, 1));
  GEN_TRY(dml__lst_lyr_num(lst, nullptr, DML_LYR_COPPER, DML_CTX_BOARD, 7, &copper));

  const std::string &text = r.text;
  int stop = 0;
  rd::progress bar("IPC-D-356", text.size(), kProgressChunk, &stop);
  ipc356::numbering num = ipc356::coords(0);   // inches until a units line says otherwise
  netlist_in n;
  size_t pos = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  for (r.line = 1; pos < text.size(); r.line++) {
    if (bar.at(pos, r.path)) {
      *break_p = 1;
      return 0;
    }
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    pos = end + 1;
    if (!read_line(r, line, &num, n, copper)) break;
  }
  if (n.no_net > 0)
    gen__log_write_severity("WARNING", "%d test records without a net name (the first at line %ld) are skipped - %s\n",
                            n.no_net, n.first_no_net, r.path);
  if (n.records == 0 && n.skipped > 0 && r.error.empty()) r.error = n.first_broken + "; no record reads";
  if (int s = r.finish()) return s;
  if (n.records == 0) r.warn_once("the netlist holds no test records");
  return store(e->stpid, n);
}

bool is_ipc356(int f) { return f == TAV_FORMAT_IPC356 || f == TAV_FORMAT_IPC356A; }

} // namespace

extern "C" int tav__inet_translate(int jobid, tav_inp_struc *inp, int num_inp, int entry_num, int *break_p) try {
  if (int s = rd::check_entry(inp, num_inp, entry_num, break_p, is_ipc356, RD_ERR_INTERNAL, __FILE__, __LINE__)) return s;
  return read_ipc356(jobid, &inp[entry_num], break_p);
} GEN_CATCH(RD_ERR_INTERNAL, RD_ERR_INTERNAL)
