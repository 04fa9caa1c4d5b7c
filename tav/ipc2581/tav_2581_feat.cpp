// Layer features of the IPC-2581 writer: one LayerFeature per layer of a
// step, one Set per feature with its standard properties and its other
// attributes, then the Pad, Line, Arc or surface (fiducials and marks under
// their own element); texts are written as their strokes.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dml/dml_eda.h"
#include "dml/dml_fsym.h"
#include "gen/gen.h"
#include "ipc2581/tav_2581_int.h"

namespace {
const char *const polarity_dictionary[] = {"POSITIVE", "NEGATIVE"};
const char *const pad_usage_dictionary[] = {"TERMINATION", "VIA", "GlobalFiducial", "LocalFiducial",
                                            "TOOLING_HOLE"};
const char *const pad_mark_dictionary[] = {"BadBoardMark", "GoodPanelMark"};
const char *const attribute_type_dictionary[] = {"BOOLEAN", "STRING", "STRING", "INTEGER", "DOUBLE"};

constexpr size_t VALUE_LEN = 10000;

double len(long long v) { return static_cast<double>(v) / out_state->units_factor; }

// The EDA data of the step being written (-1 none), and its layer.
int cur_edaid = -1;
// Pads of the layer being written left out: their symbol draws nothing.
int skipped_pads = 0;

void copy_name(char *dst, std::string_view src) {
  size_t n = src.size() > I2581W_NAME_LEN ? I2581W_NAME_LEN : src.size();
  std::memcpy(dst, src.data(), n);
  dst[n] = '\0';
}

// Room for one more entry, grown before the append: twice the capacity, at
// least 20 and at most 1,000,000 more.
int grow_props(ipc2581w_props_struc *p) {
  if (p->used_num < p->prop_alloc) return 0;
  int step = p->prop_alloc * 2;
  if (step < 20) step = 20;
  if (step > 1000000) step = 1000000;
  ipc2581w_prop_struc *n = new (std::nothrow) ipc2581w_prop_struc[static_cast<size_t>(p->prop_alloc + step)];
  GEN_CHECK(((unsigned long long)(n) > 1000), I2581W_ERR_MEM);
  for (int i = 0; i < p->used_num; i++) n[i] = std::move(p->f_props[i]);
  delete[] p->f_props;
  p->f_props = n;
  p->prop_alloc += step;
  return 0;
}

// The entries are kept from one feature to the next, so that a value is
// copied into the room of the one before.
int append(ipc2581w_props_struc *p, std::string_view name, const char *type, std::string_view value) {
  GEN_TRY(grow_props(p));
  ipc2581w_prop_struc &e = p->f_props[p->used_num++];
  copy_name(e.name, name);
  copy_name(e.type, type ? type : "");
  if (value.size() > VALUE_LEN) {
    gen__log_internal("strlen(value) <= 10000", __FILE__, __LINE__, 0);
    value = value.substr(0, VALUE_LEN);
  }
  e.value.assign(value.data(), value.size());
  return 0;
}

// Whether the feature being written carries any attribute: one that
// carries none has no pad usage, mark, geometry, test flag or other
// attribute, and none of them is asked for.
bool cur_has_attrs = false;
// Numbers of the attributes that the Set's properties come from, on the
// layer being written (-1: not defined), and which of them the feature has.
struct prop_attrs_struc {
  int lyrid = -1;
  int usage = -1, mark = -1, geometry = -1, test = -1;
};
prop_attrs_struc prop_attrs;
int cur_usage = -1;
bool cur_mark = false, cur_geometry = false, cur_test = false;

int attr_number(int lyrid, const char *name) {
  int num = -1;
  if (dml__atr_num(lyrid, name, DML_ATR_CLASS_FEATURE, &num) != 0) num = -1;
  return num;
}

// The attributes of the feature being written, as feature_has_attrs read
// them (valid until the feature's Set is written).
dml_fatr_list_struc cur_attrs;
bool cur_attrs_valid = false;
int cur_attrs_lyrid = -1, cur_attrs_ind = -1;

int feature_has_attrs(int lyrid, int ind) {
  if (prop_attrs.lyrid != lyrid) {
    prop_attrs.lyrid = lyrid;
    prop_attrs.usage = attr_number(lyrid, ".pad_usage");
    prop_attrs.mark = attr_number(lyrid, ".board_mark");
    prop_attrs.geometry = attr_number(lyrid, ".geometry");
    prop_attrs.test = attr_number(lyrid, ".test_point");
    gen__err_ext_clear();   // an attribute the job does not define is no failure
  }
  cur_attrs_valid = false;
  dml_fatr_list_struc &list = cur_attrs;
  GEN_TRY(dml__fatr_get_f(lyrid, -1, ind, &list));
  cur_attrs_valid = true;
  cur_attrs_lyrid = lyrid;
  cur_attrs_ind = ind;
  cur_has_attrs = list.num > 0;
  cur_usage = -1;
  cur_mark = cur_geometry = cur_test = false;
  for (int i = 0; i < list.num; i++) {
    int n = list.list[i].num;
    if (n < 0) continue;
    if (n == prop_attrs.usage) cur_usage = list.list[i].ival;
    if (n == prop_attrs.mark) cur_mark = true;
    if (n == prop_attrs.geometry) cur_geometry = true;
    if (n == prop_attrs.test) cur_test = true;
  }
  return 0;
}

// The written name of each net of the step's EDA data, escaped, by net
// number (the net of every feature is named through it): state 0 not met
// yet, 1 the no-net name (no net is written), 2 named.
std::vector<unsigned char> net_state;
std::vector<std::string> net_written;

// The escaped PinRef names of the step's EDA data met so far: component
// names by side and component, pin names by package and pin.
struct kept_name_struc {
  bool have = false;
  std::string text;
};
std::vector<kept_name_struc> comp_written[2];
std::vector<std::vector<kept_name_struc>> pin_written;

// The name kept at i of a table, nullptr when none is; keep_name keeps one.
const kept_name_struc *kept_name(const std::vector<kept_name_struc> &v, int i) {
  return i >= 0 && static_cast<size_t>(i) < v.size() && v[static_cast<size_t>(i)].have ? &v[static_cast<size_t>(i)]
                                                                                      : nullptr;
}
const std::string &keep_name(std::vector<kept_name_struc> &v, int i, std::string text) {
  if (v.size() <= static_cast<size_t>(i)) v.resize(static_cast<size_t>(i) + 1);
  kept_name_struc &k = v[static_cast<size_t>(i)];
  k.have = true;
  k.text = std::move(text);
  return k.text;
}

// What a pad's symbol is written as, by symbol, symbol type and whether the
// pad is a fiducial or mark: the dictionaries do not change while the
// layers are written.
struct pad_symbol_struc {
  double extra;
  int data, found, is_std;
};
std::unordered_map<uint64_t, pad_symbol_struc> pad_symbols;

// The net and subnet of the feature being written, as feature_net found them.
int cur_net = -1, cur_subnet = -1;

int feature_net(int stpid, int lyrid, const dml_feat_struc &f, const std::string **name) {
  *name = nullptr;
  cur_net = cur_subnet = -1;
  if (!dml_id_ok(cur_edaid, DML_ENT_TYPE_EDA)) return 0;
  dml_eda_struc *eda = nullptr;
  GEN_TRY(dml__eda_get(cur_edaid, &eda));
  int net = -1, item = -1;
  GEN_TRY(dml__eda_find_fid_info(cur_edaid, lyrid, f.ind, &net, &item, nullptr, nullptr));
  cur_net = net;
  cur_subnet = item;
  if (net < 0 || item < 0) return 0;
  GEN_CHECK(net < eda->num_nets, I2581W_ERR_CHECK);
  if (net_state.size() != static_cast<size_t>(eda->num_nets)) {
    net_state.assign(static_cast<size_t>(eda->num_nets), 0);
    net_written.assign(static_cast<size_t>(eda->num_nets), std::string());
  }
  unsigned char &state = net_state[static_cast<size_t>(net)];
  if (!state) {
    int off = eda->nets[net].name;
    const char *raw = ipc2581w_pool_name(eda, off);
    if (ipc2581w_is_no_net(raw)) {
      state = 1;
    } else {
      net_written[static_cast<size_t>(net)] = ipc2581w_esc(ipc2581w_net_name(stpid, raw).c_str());
      state = 2;
    }
  }
  if (state == 2) *name = &net_written[static_cast<size_t>(net)];
  return 0;
}

int pad_usage_prop(int stpid, int lyrid, const dml_feat_struc &f) {
  out_state->has_pad_usage = 0;
  int usage = -1;
  GEN_TRY(feature_has_attrs(lyrid, f.ind));
  usage = cur_usage;
  if (usage == 2 || usage == 3) {
    std::snprintf(out_state->pad_usage, sizeof out_state->pad_usage, "%s", pad_usage_dictionary[usage]);
    out_state->has_pad_usage = 1;
    return 0;
  }
  int mark = -1;
  if (cur_mark) GEN_TRY(dml__fatr_pad_mark(lyrid, f.ind, &mark));
  if (mark == 0 || mark == 1) {
    std::snprintf(out_state->pad_usage, sizeof out_state->pad_usage, "%s", pad_mark_dictionary[mark]);
    out_state->has_pad_usage = 1;
    return 0;
  }
  ipc2581w_props_struc *p = out_state->std_prop;
  const std::string *net = nullptr;
  GEN_TRY(feature_net(stpid, lyrid, f, &net));
  if (net) GEN_TRY(append(p, "net", nullptr, *net));
  GEN_TRY(append(p, "polarity", nullptr, polarity_dictionary[f.flags.polarity]));
  if (!cur_has_attrs) return 0;
  char *geometry = nullptr;
  if (cur_geometry) GEN_TRY(dml__fatr_get_geometry_pnt(lyrid, f.ind, &geometry));
  if (geometry) {
    int s = geometry[0] ? append(p, "geometry", nullptr, ipc2581w_esc(geometry)) : 0;
    gen__mem_free(geometry, 1, __FILE__, __LINE__);
    GEN_TRY(s);
  }
  if (usage == 0 || usage == 1 || usage == 4) GEN_TRY(append(p, "padUsage", nullptr, pad_usage_dictionary[usage]));
  if (cur_test) GEN_TRY(append(p, "testPoint", nullptr, "true"));
  return ipc2581w_collect_nonstd_attrs(stpid, lyrid, f.ind, 0, -1, 0);
}

int write_set(int stpid, int lyrid) {
  GEN_CHECK(dml_id_ok(stpid, DML_ENT_TYPE_STP) && dml_id_ok(lyrid, DML_ENT_TYPE_LYR), I2581W_ERR_CHECK);
  std::string &out = ipc2581w_out();
  out.append(5, ' ');
  out += "<Set";
  const ipc2581w_props_struc *p = out_state->std_prop;
  for (int i = 0; i < p->used_num; i++) {
    out += ' ';
    out += p->f_props[i].name;
    out += "=\"";
    out += p->f_props[i].value.c_str();
    out += '"';
  }
  out += ">\r\n";
  GEN_TRY(ipc2581w_put_done());
  return ipc2581w_write_nonstd_attrs();
}

const char *feature_element(const char *plain) { return out_state->has_pad_usage ? out_state->pad_usage : plain; }

int write_zero_location() {
  static const char line[] = "       <Location x=\"0.0\" y =\"0.0\"/>\r\n";
  return ipc2581w_write_bytes(line, sizeof line - 1);
}

int write_line_desc(const dml_feat_struc &f) {
  std::string &out = ipc2581w_out();
  out += f.flags.sym_type != DML_F_SYM_ROUND ? "       <LineDesc lineEnd=\"SQUARE\" lineWidth=\""
                                             : "       <LineDesc lineEnd=\"ROUND\" lineWidth=\"";
  ipc2581w_put_len(out, len(f.sym));
  out += "\"/>\r\n";
  return ipc2581w_put_done();
}

int write_line(int stpid, int lyrid, const dml_feat_struc &f) {
  GEN_TRY(write_set(stpid, lyrid));
  const char *el = feature_element("Features");
  GEN_TRY(ipc2581w_open_tag(el, 6));
  GEN_TRY(write_zero_location());
  std::string &out = ipc2581w_out();
  out += "       <Line startX=\"";
  ipc2581w_put_len(out, len(f.xs));
  out += "\" startY=\"";
  ipc2581w_put_len(out, len(f.ys));
  out += "\" endX=\"";
  ipc2581w_put_len(out, len(f.xe));
  out += "\" endY=\"";
  ipc2581w_put_len(out, len(f.ye));
  out += "\">\r\n";
  GEN_TRY(ipc2581w_put_done());
  GEN_TRY(write_line_desc(f));
  GEN_TRY(ipc2581w_close_tag("Line", 7));
  GEN_TRY(ipc2581w_close_tag(el, 6));
  return ipc2581w_close_tag("Set", 5);
}

int write_arc(int stpid, int lyrid, const dml_feat_struc &f) {
  GEN_TRY(write_set(stpid, lyrid));
  const char *el = feature_element("Features");
  GEN_TRY(ipc2581w_open_tag(el, 6));
  GEN_TRY(write_zero_location());
  GEN_TRY(ipc2581w_start_elem("Arc", 7));
  GEN_TRY(ipc2581w_printf(" %s=\"%.12lf\" %s=\"%.12lf\" %s=\"%.12lf\" %s=\"%.12lf\" %s=\"%.12lf\" %s=\"%.12lf\""
                          " %s=\"%s\"%c\r\n",
                          "startX", len(f.xs), "startY", len(f.ys), "endX", len(f.xe), "endY", len(f.ye), "centerX",
                          len(f.xc), "centerY", len(f.yc), "clockwise", f.flags.cw ? "true" : "false", '>'));
  GEN_TRY(write_line_desc(f));
  GEN_TRY(ipc2581w_close_tag("Arc", 7));
  GEN_TRY(ipc2581w_close_tag(el, 6));
  return ipc2581w_close_tag("Set", 5);
}

// A surface of one island is a Contour; of several, a UserSpecial holding
// one Contour per island.
int write_surface(int stpid, int lyrid, const dml_feat_struc &f) {
  if (!f.cont) return 0;
  int holes = 0, islands = 0;
  GEN_TRY(mat__cont_holes_isls(f.cont, &holes, &islands));
  if (islands < 1) return 0;
  GEN_TRY(write_set(stpid, lyrid));
  const char *el = feature_element("Features");
  GEN_TRY(ipc2581w_open_tag(el, 6));
  GEN_TRY(write_zero_location());
  if (islands > 1) GEN_TRY(ipc2581w_open_tag("UserSpecial", 7));
  GEN_TRY(ipc2581w_write_contour(f.cont));
  if (islands > 1) GEN_TRY(ipc2581w_close_tag("UserSpecial", 7));
  GEN_TRY(ipc2581w_close_tag(el, 6));
  return ipc2581w_close_tag("Set", 5);
}

// The PinRef line of a pin (its written name pin) of a component.
int write_pin_line(int stpid, const dml_eda_struc *eda, const dml_eda_subnet_struc *sn, const dml_eda_comp_struc *comp,
                   const std::string &pin) {
  const std::string *comp_text = nullptr;
  std::string own;
  bool keepable = (sn->side == 0 || sn->side == 1) && sn->comp_num >= 0;
  if (const kept_name_struc *k = keepable ? kept_name(comp_written[sn->side], sn->comp_num) : nullptr) {
    comp_text = &k->text;
  } else {
    const char *name = ipc2581w_pool_name(eda, comp->name);
    own = ipc2581w_esc(ipc2581w_comp_name(stpid, name).c_str());
    comp_text = keepable ? &keep_name(comp_written[sn->side], sn->comp_num, std::move(own)) : &own;
  }
  std::string &out = ipc2581w_out();
  out.append(7, ' ');
  out += "<PinRef pin=\"";
  out += pin;
  out += "\" componentRef=\"";
  out += *comp_text;
  out += "\"/>\r\n";
  return ipc2581w_put_done();
}

// The pin of the pad: its component and the pin's name, as the package
// and the component name them.
int write_pin_ref(int stpid) {
  if (!dml_id_ok(cur_edaid, DML_ENT_TYPE_EDA)) return 0;
  if (cur_usage != 0) return 0;
  int net = cur_net, subnet = cur_subnet;   // found for the Set's net
  if (net < 0 || subnet < 0) return 0;
  dml_eda_struc *eda = nullptr;
  GEN_TRY(dml__eda_get(cur_edaid, &eda));
  GEN_CHECK(net < eda->num_nets, I2581W_ERR_CHECK);
  dml_eda_subnet_struc *sn = nullptr;
  GEN_TRY(dml__eda_get_subnet(cur_edaid, net, subnet, &sn));
  if (!sn || sn->type != EDA_SUBNET_TOEPRINT) return 0;
  dml_eda_comp_struc *comp = nullptr;
  GEN_TRY(dml__eda_get_comp(cur_edaid, sn->side, sn->comp_num, &comp));
  if (!comp || sn->toeprint_num < 0 || sn->toeprint_num >= comp->num_toeprints) return 0;
  const dml_eda_toeprint_struc &tp = comp->toeprints[sn->toeprint_num];
  int pkg = comp->pkg_num;
  if (pkg >= 0 && static_cast<size_t>(pkg) < pin_written.size())
    if (const kept_name_struc *k = kept_name(pin_written[static_cast<size_t>(pkg)], tp.pin_num))
      return write_pin_line(stpid, eda, sn, comp, k->text);
  std::string pin;
  GEN_TRY(ipc2581w_pin_name(cur_edaid, pkg, tp.pin_num, &pin));
  if (pin.empty()) {   // a pin the package does not name: the toeprint's name
    const char *tp_name = ipc2581w_pool_name(eda, tp.name);
    return write_pin_line(stpid, eda, sn, comp, ipc2581w_esc(ipc2581w_legal_name(tp_name, I2581W_QNAME).c_str()));
  }
  // A name was found: the package and the pin are in range.
  if (pin_written.size() <= static_cast<size_t>(pkg)) pin_written.resize(static_cast<size_t>(pkg) + 1);
  return write_pin_line(stpid, eda, sn, comp,
                        keep_name(pin_written[static_cast<size_t>(pkg)], tp.pin_num, ipc2581w_esc(pin.c_str())));
}

int pad_symbol(const dml_feat_struc &f, pad_symbol_struc *r);
int write_pad_body(int stpid, const dml_feat_struc &f, const char *el, double extra, int data, int is_std);

int write_pad(int stpid, int lyrid, const dml_feat_struc &f) {
  int sym = f.sym, sym_type = f.flags.sym_type;
  uint64_t memo_key = static_cast<uint64_t>(static_cast<uint32_t>(sym)) << 32 |
                      static_cast<uint32_t>(sym_type * 2 + (out_state->has_pad_usage ? 1 : 0));
  auto memo = pad_symbols.find(memo_key);
  if (memo == pad_symbols.end()) {
    pad_symbol_struc r{};
    GEN_TRY(pad_symbol(f, &r));
    memo = pad_symbols.emplace(memo_key, r).first;
  }
  const pad_symbol_struc &r = memo->second;
  double extra = r.extra;
  int data = r.data, found = r.found, is_std = r.is_std;
  if (!found) {   // a symbol without outline has no dictionary entry
    skipped_pads++;
    return 0;
  }
  GEN_TRY(write_set(stpid, lyrid));
  const char *el = feature_element("Pad");
  return write_pad_body(stpid, f, el, extra, data, is_std);
}

// The symbol of a pad as its dictionary entry gives it.
int pad_symbol(const dml_feat_struc &f, pad_symbol_struc *r) {
  int sym = f.sym, sym_type = f.flags.sym_type;
  double extra = 0;
  if (sym_type == DML_F_SYM_LIB) {
    char base_name[DML_NAME_LEN + 1];
    int dependent = 0, size = 0, base_rot = 0, base_id = -1;
    GEN_TRY(dml__fsym_get_base_from_dependent(sym, out_state->units, base_name, &dependent, &size, &base_rot,
                                              &base_id));
    if (dependent && size == 0 && base_id > 0) sym = base_id;
    if (dependent) extra = base_rot;
  }
  int data = 0, found = 0, is_std = 0;
  GEN_TRY(ipc2581w_find_symbol(sym, sym_type, &data, &found, &is_std));
  if (out_state->has_pad_usage) {
    // Fiducials and marks refer to the standard dictionary, where the
    // collection put their symbols.
    GEN_TRY(ipc2581w_dict_find(out_state->std_dictionary, sym, sym_type, &data, &found));
    is_std = 1;
  }
  *r = pad_symbol_struc{extra, data, found, is_std};
  return 0;
}

int write_pad_body(int stpid, const dml_feat_struc &f, const char *el, double extra, int data, int is_std) {
  GEN_TRY(ipc2581w_open_tag(el, 6));
  double deg = 0;
  GEN_TRY(dml__f_get_rotation_degrees(&f, &deg));
  std::string &out = ipc2581w_out();
  out += "       <Xform rotation=\"";
  // Mirrored, the document's angle is the job's (it turns before it mirrors),
  // and the symbol's own turn comes before the mirror.
  ipc2581w_put_len(out, f.flags.mirror ? mat__trans_mod_rot(deg - extra) : mat__trans_rev_rot(deg + extra));
  out += f.flags.mirror ? "\" mirror=\"true\"/>\r\n" : "\" mirror=\"false\"/>\r\n";
  out += "       <Location x=\"";
  ipc2581w_put_len(out, len(f.x));
  out += "\" y =\"";
  ipc2581w_put_len(out, len(f.y));
  out += "\"/>\r\n";
  GEN_TRY(ipc2581w_put_done());
  GEN_TRY(ipc2581w_write_primitive_ref(f.sym, f.flags.sym_type, data, is_std));
  if (!out_state->has_pad_usage) GEN_TRY(write_pin_ref(stpid));
  GEN_TRY(ipc2581w_close_tag(el, 6));
  return ipc2581w_close_tag("Set", 5);
}

int write_feature(int stpid, int lyrid, const dml_feat_struc &f);

int write_text(int stpid, int lyrid, const dml_feat_struc &f) {
  dml_feat_struc *broken = nullptr;
  int count = 0;
  GEN_TRY(dml__f_break(&f, 0, &broken, &count));
  int s = 0;
  for (int i = 0; i < count && !s; i++) s = broken[i].flags.type == DML_F_TYPE_TEXT ? 0 : write_feature(stpid, lyrid, broken[i]);
  dml__f_free(broken, count);
  gen__mem_free(broken, 1, __FILE__, __LINE__);
  return gen__log_status_check(s, __FILE__, __LINE__);
}

int write_feature(int stpid, int lyrid, const dml_feat_struc &f) {
  GEN_CHECK(dml_id_ok(stpid, DML_ENT_TYPE_STP) && dml_id_ok(lyrid, DML_ENT_TYPE_LYR), I2581W_ERR_CHECK);
  switch (f.flags.type) {
  case DML_F_TYPE_LINE: return write_line(stpid, lyrid, f);
  case DML_F_TYPE_PAD: return write_pad(stpid, lyrid, f);
  case DML_F_TYPE_SURFACE: return write_surface(stpid, lyrid, f);
  case DML_F_TYPE_ARC: return write_arc(stpid, lyrid, f);
  case DML_F_TYPE_TEXT: return write_text(stpid, lyrid, f);
  default: break;
  }
  GEN_CHECK(f.flags.type <= DML_F_TYPE_TEXT, I2581W_ERR_CHECK);
  return 0;
}

int write_layer_sets(int stpid, const char *layer_name) {
  int exists = 0, lyrid = 0;
  GEN_TRY(dml__data_exists(DML_ENT_TYPE_LYR, layer_name, stpid, 0, &exists, &lyrid));
  if (exists && lyrid == 0) return 0;
  gen__log_write_severity("NONE", " Writing layer %s features\n", layer_name);
  if (!exists) return 0;
  GEN_TRY(dml__f_read(lyrid, 1));
  skipped_pads = 0;
  int cursor = 0;
  dml_feat_struc f{};
  while (dml__f_find_next_fn(lyrid, 0, &cursor, 0, &f, __FILE__, __LINE__)) {
    int s = pad_usage_prop(stpid, lyrid, f);
    if (!s) s = write_feature(stpid, lyrid, f);
    ipc2581w_reset_set_props();
    dml__f_free(&f, 1);
    GEN_TRY(s);
  }
  if (skipped_pads)
    gen__log_write_severity("WARNING",
                            GEN_MSG("tav_2581", 4104, "%d pads of layer %s are not written: their symbol has no outline"),
                            skipped_pads, layer_name);
  return 0;
}
} // namespace

namespace {
// The written name, type and value of each attribute value met on the layer
// being written, by attribute number and value: attributes repeat their
// values over many features.
struct nonstd_value_struc {
  bool skip = false;   // not written (a system flag or the geometry)
  std::string name, value;
  const char *type = nullptr;
};
struct nonstd_cache_struc {
  int lyrid = -1;
  std::unordered_map<uint64_t, nonstd_value_struc> values;
  void clear() {
    lyrid = -1;
    values.clear();
  }
};
nonstd_cache_struc nonstd_cache;
} // namespace

void ipc2581w_reset_set_props(void) {
  cur_attrs_valid = false;
  out_state->std_prop->used_num = 0;
  out_state->non_std_attr->used_num = 0;
  out_state->has_pad_usage = 0;
}

// Feature attributes only (is_comp 0); the component writer collects its own.
int ipc2581w_collect_nonstd_attrs(int, int lyrid, int key, int is_comp, int, int) {
  if (is_comp) return 0;
  static dml_fatr_list_struc own;   // one export at a time
  const dml_fatr_list_struc *attrs = &cur_attrs;
  if (!cur_attrs_valid || cur_attrs_lyrid != lyrid || cur_attrs_ind != key) {
    GEN_TRY(dml__fatr_get_f(lyrid, -1, key, &own));
    attrs = &own;
  }
  const dml_fatr_list_struc &list = *attrs;
  if (nonstd_cache.lyrid != lyrid) {
    nonstd_cache.clear();
    nonstd_cache.lyrid = lyrid;
  }
  for (int i = 0; i < list.num; i++) {
    uint64_t value_key = static_cast<uint64_t>(static_cast<uint32_t>(list.list[i].num)) << 32 |
                         static_cast<uint32_t>(list.list[i].ival);
    auto it = nonstd_cache.values.find(value_key);
    if (it == nonstd_cache.values.end()) {
      nonstd_value_struc v;
      const atr_elem *def = nullptr;
      GEN_TRY(dml__atr_num2attr(lyrid, list.list[i].num, &def));
      if (!def || def->flags || gen__str_cmp_nc(def->name, ".geometry") == 0) {
        v.skip = true;
      } else {
        char value[1001] = "";
        GEN_TRY(dml__fatr_get_strs_by_units(lyrid, &list.list[i], out_state->units, nullptr, 0, value));
        int t = def->type >= 0 && def->type <= 4 ? def->type : 1;
        v.name = ipc2581w_esc(def->name);
        v.type = attribute_type_dictionary[t];
        v.value = ipc2581w_esc(value);
      }
      it = nonstd_cache.values.emplace(value_key, std::move(v)).first;
    }
    if (it->second.skip) continue;
    GEN_TRY(append(out_state->non_std_attr, it->second.name, it->second.type, it->second.value));
  }
  return 0;
}

int ipc2581w_write_nonstd_attrs(void) {
  const ipc2581w_props_struc *p = out_state->non_std_attr;
  for (int i = 0; i < p->used_num; i++) {
    const ipc2581w_prop_struc &e = p->f_props[i];
    std::string &out = ipc2581w_out();
    out += "      <NonstandardAttribute name=\"";
    out += e.name;
    out += "\" type=\"";
    out += e.type;
    out += "\" value=\"";
    out += e.value.empty() ? "true" : e.value.c_str();
    out += "\"/>\r\n";
    GEN_TRY(ipc2581w_put_done());
  }
  return 0;
}

int ipc2581w_write_primitive_ref(int symbol, int sym_type, int data, int is_std) {
  if (is_std) {
    // The line of each standard symbol, made once per export.
    static std::unordered_map<long long, std::string> lines;
    static unsigned made_for = 0;
    if (made_for != out_state->serial || made_for == 0) {
      lines.clear();
      made_for = out_state->serial;
    }
    long long key = static_cast<long long>(symbol) * 8 + sym_type;
    auto it = lines.find(key);
    if (it == lines.end()) {
      char name[DML_NAME_LEN + 1] = "";
      GEN_TRY(ipc2581w_get_symbol_name(symbol, sym_type, name));
      it = lines.emplace(key, std::string(6, ' ') + "<StandardPrimitiveRef id =\"" + ipc2581w_esc(name) + "\"/>\r\n")
               .first;
    }
    return ipc2581w_write_bytes(it->second.data(), it->second.size());
  }
  const ipc2581w_dict_struc *u = out_state->user_dictionary;
  GEN_CHECK(data >= 0 && data < u->num_ids, I2581W_ERR_CHECK);
  GEN_TRY(ipc2581w_start_elem("UserPrimitiveRef", 6));
  return ipc2581w_printf(" %s =\"%s\"/%c\r\n", "id", ipc2581w_esc(u->ids[data]).c_str(), '>');
}

int ipc2581w_write_layer_features(int stpid) {
  GEN_CHECK(dml_id_ok(stpid, DML_ENT_TYPE_STP), I2581W_ERR_CHECK);
  if (out_state->lyr_num < 1) return 0;
  GEN_TRY(dml__eda_get_edaid(stpid, &cur_edaid));
  net_state.clear();
  net_written.clear();
  comp_written[0].clear();
  comp_written[1].clear();
  pin_written.clear();
  pad_symbols.clear();
  nonstd_cache.clear();
  prop_attrs = prop_attrs_struc{};
  for (int i = 0; i < out_state->lyr_num; i++) {
    const char *name = out_state->lyr_info[i].lyr_name;
    int exists = 0, lyrid = 0, count = 0;
    GEN_TRY(dml__data_exists(DML_ENT_TYPE_LYR, name, stpid, 0, &exists, &lyrid));
    if (!exists || lyrid <= 0) continue;
    GEN_TRY(dml__f_read(lyrid, 1));
    GEN_TRY(dml__f_count(lyrid, &count));
    if (count == 0) continue;
    GEN_TRY(ipc2581w_start_elem("LayerFeature", 4));
    GEN_TRY(ipc2581w_printf(" %s=\"%s\"%c\r\n", "layerRef", ipc2581w_esc(name).c_str(), '>'));
    GEN_TRY(write_layer_sets(stpid, name));
    GEN_TRY(ipc2581w_close_tag("LayerFeature", 4));
  }
  return 0;
}
