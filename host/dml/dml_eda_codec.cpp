// Byte codec of the EDA data payload for the job file: encode and decode of the
// name pool, layers, packages, components, nets, properties, attributes and
// clearances. The job-file tables are in dml_eda_persist.cpp.
#include "dml/dml_eda_codec.h"

#include "dml/dml_eda_model.h"

namespace dml_eda_model {
using dml_eda_codec::reader;
using dml_eda_codec::writer;

// Shapes of packages and pins (dml_eda_geom.cpp).
void encode_shape(writer &w, const mat_shape_struc *s);
mat_shape_struc *decode_shape(reader &r);

namespace {
// decode refuses any other number with DML_ERR_IO before it reads further, so a change to the
// field order or widths below needs a new value here.
const int32_t codec_version = 1;

// The flag byte before the text keeps a null text apart from an empty one: null writes 0 and no
// string, "" writes 1 and an empty string.
void put_props(writer &w, const prop_list &l) {
  w.i32(static_cast<int32_t>(l.pub.size()));
  for (const auto &p : l.pub) {
    w.i32(p.name);
    w.u8(p.text ? 1 : 0);
    if (p.text) w.str(p.text);
    w.i32(p.num_vals);
    for (int i = 0; i < p.num_vals; i++) w.f64(p.vals[i]);
  }
}

// The 9 passed to count is the size of the smallest property: name 4, text flag 1, value count 4.
// A property goes into the list only if it was read whole, so a blob that ends inside one adds
// nothing for it.
void get_props(reader &r, prop_list &l) {
  int n = r.count(9);
  for (int i = 0; i < n && !r.bad; i++) {
    int name = r.i32();
    std::string text;
    bool has = r.u8() != 0;
    if (has) text = r.str();
    int nv = r.count(8);
    std::vector<double> v(static_cast<size_t>(nv));
    for (auto &d : v) d = r.f64();
    if (!r.bad) l.add(name, has ? text.c_str() : nullptr, nv, v.data());
  }
}

// A null block and a block with no attributes both write a bare 0, which get_attrs turns back into
// null.
void put_attrs(writer &w, const dml_eda_attr_block_struc *b) {
  w.i32(b ? b->num : 0);
  if (b)
    for (int i = 0; i < b->num; i++) {
      w.i32(b->list[i].num);
      w.i32(b->list[i].ival);   // the bits of ival or fval
    }
}

// The block put_attrs wrote; null when it holds no attribute, as an owner
// without attributes keeps none.
std::unique_ptr<dml_eda_attr_block_struc> get_attrs(reader &r) {
  int n = r.count(8);
  // The count comes from the blob and list is indexed by it, so a larger one must be refused
  // before the loop writes. Setting bad makes decode fail as a whole.
  if (n > DML_EDA_MAX_ATTRS) {
    r.bad = true;
    return nullptr;
  }
  if (n <= 0) return nullptr;
  auto b = std::make_unique<dml_eda_attr_block_struc>();
  b->num = n;
  for (int i = 0; i < n; i++) {
    b->list[i].num = r.i32();
    b->list[i].ival = r.i32();
  }
  return b;
}

// Ids of zero or below are written as key 0, which id_of reads as -1. An id of 0 therefore comes
// back as -1.
long long key_of(dml_eda_codec::id2key_fn key, int id) { return id > 0 ? key(id) : 0; }
// Key 0 skips the lookup. A key that the callback answers with 0 also becomes -1, so callers see a
// single value for "no layer".
int id_of(dml_eda_codec::key2id_fn id, long long k) {
  if (k == 0) return -1;
  int v = id(k);
  return v == 0 ? -1 : v;
}
} // namespace

// The order of writes is the format: there are no tags, and decode must read the same fields in
// the same order and widths. Layer ids go through the key callback, while names and indexes are
// written as plain numbers.
int encode(const eda_data &e, writer &w, dml_eda_codec::id2key_fn key) {
  w.i32(codec_version);
  w.i32(e.pub.source);
  w.i32(e.pub.cnsa_dependent);
  // The pool is written whole because the name numbers that follow are stored unchanged and mean
  // something only against the same buffer.
  w.str(e.names.buf);
  w.i32(static_cast<int32_t>(e.orig_names.size()));
  for (int o : e.orig_names) w.i32(o);
  w.i32(static_cast<int32_t>(e.lyrs.size()));
  for (const auto &l : e.lyrs) {
    w.i64(key_of(key, l.lyrid));
    w.i32(l.name);
  }
  for (int m = 0; m < 2; m++)
    for (int s = 0; s < 2; s++) w.i64(key_of(key, e.comp_lyr[m][s]));
  w.i64(key_of(key, e.attr_lyrid));
  w.i32(static_cast<int32_t>(e.prop_names.size()));
  for (int p : e.prop_names) w.i32(p);
  put_props(w, e.props);
  // packages
  w.i32(static_cast<int32_t>(e.pkgs.size()));
  for (size_t i = 0; i < e.pkgs.size(); i++) {
    const dml_eda_pkg_struc &p = e.pkgs[i];
    // pkg_x runs parallel to pkgs, so entry i of both describes one package.
    const pkg_extra &x = e.pkg_x[i];
    for (int v : {p.name, p.xmin, p.ymin, p.xmax, p.ymax, p.pitch, p.pin_outline, p.rdk_type, p.mirrored})
      w.i32(v);
    encode_shape(w, p.outline);
    encode_shape(w, p.alt_outline);
    w.i32(static_cast<int32_t>(x.pins.size()));
    for (const auto &pin : x.pins) {
      for (int v : {pin.name, pin.type, pin.etype, pin.mtype, pin.x, pin.y, pin.xmin, pin.ymin, pin.xmax, pin.ymax})
        w.i32(v);
      encode_shape(w, pin.shape);
    }
    put_props(w, x.props);
    put_attrs(w, x.attrs.get());
  }
  // components
  for (int m = 0; m < 2; m++)
    for (int s = 0; s < 2; s++) {
      // The position in the list carries information: num and side are not written, and decode
      // sets them from the loop counters.
      w.i32(static_cast<int32_t>(e.comps[m][s].size()));
      for (const auto &cp : e.comps[m][s]) {
        const dml_eda_comp_struc &c = cp.pub;
        for (int v : {c.mode, c.name, c.part_name, c.pkg_num, c.x, c.y, static_cast<int>(c.flags), c.pin1, c.cpn,
                      c.ipn, c.mpn, c.vendor, c.bom_pkg, c.rdk_mpn, c.rdk_vendor})
          w.i32(v);
        w.f64(c.rotation);
        put_attrs(w, c.attrs);
        w.i32(static_cast<int32_t>(cp.tps.size()));
        for (const auto &t : cp.tps) {
          for (int v : {t.name, t.pin_num, t.x, t.y, t.mirror, t.net_num, t.subnet_num}) w.i32(v);
          w.f64(t.rotation);
        }
        put_props(w, cp.props);
        w.i32(static_cast<int32_t>(cp.descs.size()));
        for (int d : cp.descs) w.i32(d);
      }
    }
  // nets
  w.i32(static_cast<int32_t>(e.nets.size()));
  for (size_t i = 0; i < e.nets.size(); i++) {
    const net_extra &x = e.net_x[i];
    w.i32(e.nets[i].name);
    put_props(w, x.props);
    put_attrs(w, x.attrs.get());
    w.i32(static_cast<int32_t>(x.subs.size()));
    for (size_t k = 0; k < x.subs.size(); k++) {
      // The padstack field is left out of the list below, and decode resets it to -1.
      const dml_eda_subnet_struc &s = x.subs[k];
      for (int v : {s.type, s.comp_num, s.side, s.toeprint_num, s.rotation, static_cast<int>(s.mirror),
                    static_cast<int>(s.flip), s.fill_type, s.fill_size, s.cutout_type})
        w.i32(v);
      // fids[k] belongs to subs[k], and its count is written even when it is empty.
      w.i32(static_cast<int32_t>(x.fids[k].size()));
      for (const auto &f : x.fids[k]) {
        w.i32(f.lyr);
        w.i32(f.f);
        w.i32(f.type);
      }
    }
  }
  // clearances
  w.i32(static_cast<int32_t>(e.clearances.size()));
  for (const auto &c : e.clearances) {
    w.u8(c.flag);
    w.str(c.constr_area);
    w.str(c.net_type1);
    w.str(c.net_type2);
    // A null layer list is written as "", so after decoding it is a pointer to an empty string and
    // no longer null.
    w.str(c.layers ? c.layers : "");
    for (int v : c.values) w.i32(v);
  }
  return 0;
}

// Appends to the lists in e, clearing only the name pool, so e should start out empty. On an error
// e may be left partly filled and is not published.
int decode(reader &r, eda_data &e, dml_eda_codec::key2id_fn id) {
  if (r.i32() != codec_version) return DML_ERR_IO;
  e.pub.source = r.i32();
  e.pub.cnsa_dependent = r.i32();
  e.names.clear();
  std::string buf = r.str();
  // The pool must begin and end with a zero byte, so that the last name is terminated. A pool of
  // one zero byte passes.
  if (r.bad || buf.empty() || buf.front() != '\0' || buf.back() != '\0') return DML_ERR_IO;
  e.names.buf = buf;
  // The index is not part of the blob and is rebuilt from the buffer.
  e.names.index_all();
  int n = r.count(4);
  for (int i = 0; i < n; i++) e.orig_names.push_back(r.i32());
  n = r.count(12);
  for (int i = 0; i < n; i++) {
    dml_eda_lyr_struc l{};
    l.lyrid = id_of(id, r.i64());
    l.name = r.i32();
    e.lyrs.push_back(l);
  }
  for (int m = 0; m < 2; m++)
    for (int s = 0; s < 2; s++) e.comp_lyr[m][s] = id_of(id, r.i64());
  e.attr_lyrid = id_of(id, r.i64());
  n = r.count(4);
  for (int i = 0; i < n; i++) e.prop_names.push_back(r.i32());
  get_props(r, e.props);
  // 36 covers just the nine leading numbers of a package. It is a lower bound, as shapes, pins,
  // properties and attributes follow, so the loop also tests bad.
  n = r.count(36);
  for (int i = 0; i < n && !r.bad; i++) {
    dml_eda_pkg_struc p{};
    int *f[] = {&p.name, &p.xmin, &p.ymin, &p.xmax, &p.ymax, &p.pitch, &p.pin_outline, &p.rdk_type, &p.mirrored};
    for (int *v : f) *v = r.i32();
    p.outline = decode_shape(r);
    p.alt_outline = decode_shape(r);
    e.pkgs.push_back(p);
    e.pkg_x.emplace_back();
    pkg_extra &x = e.pkg_x.back();
    int np = r.count(40);
    for (int k = 0; k < np && !r.bad; k++) {
      dml_eda_pin_struc pin{};
      int *g[] = {&pin.name, &pin.type, &pin.etype, &pin.mtype, &pin.x, &pin.y,
                  &pin.xmin, &pin.ymin, &pin.xmax, &pin.ymax};
      for (int *v : g) *v = r.i32();
      pin.shape = decode_shape(r);
      x.pins.push_back(pin);
    }
    get_props(r, x.props);
    x.attrs = get_attrs(r);
  }
  for (int m = 0; m < 2 && !r.bad; m++)
    for (int s = 0; s < 2 && !r.bad; s++) {
      int nc = r.count(60);
      for (int i = 0; i < nc && !r.bad; i++) {
        comp_store *cp = &e.comps[m][s].emplace_back();
        dml_eda_comp_struc &c = cp->pub;
        // flags is unsigned in the structure and cannot be reached through an int pointer, so it
        // is read into a local and cast afterwards.
        int flags = 0;
        int *f[] = {&c.mode, &c.name, &c.part_name, &c.pkg_num, &c.x, &c.y, &flags, &c.pin1, &c.cpn,
                    &c.ipn, &c.mpn, &c.vendor, &c.bom_pkg, &c.rdk_mpn, &c.rdk_vendor};
        for (int *v : f) *v = r.i32();
        c.flags = static_cast<unsigned>(flags);
        c.rotation = r.f64();
        c.num = i;
        c.side = s;
        cp->attrs = get_attrs(r);
        // The public structure only borrows the block; cp->attrs owns it.
        c.attrs = cp->attrs.get();
        int nt = r.count(36);
        cp->tps.reserve(static_cast<size_t>(nt));   // nt fits in what is left of the blob
        for (int k = 0; k < nt && !r.bad; k++) {
          dml_eda_toeprint_struc t{};
          int *g[] = {&t.name, &t.pin_num, &t.x, &t.y, &t.mirror, &t.net_num, &t.subnet_num};
          for (int *v : g) *v = r.i32();
          t.rotation = r.f64();
          cp->tps.push_back(t);
        }
        get_props(r, cp->props);
        int nd = r.count(4);
        for (int k = 0; k < nd; k++) cp->descs.push_back(r.i32());
        // Called once toeprints, properties and descriptions are all in place, since those lists
        // no longer grow after this.
        cp->publish();
      }
    }
  n = r.count(16);
  for (int i = 0; i < n && !r.bad; i++) {
    dml_eda_net_struc net{};
    net.name = r.i32();
    e.nets.push_back(net);
    e.net_x.emplace_back();
    net_extra &x = e.net_x.back();
    get_props(r, x.props);
    x.attrs = get_attrs(r);
    // 44 is ten numbers of four bytes plus the four-byte count of feature ids.
    int ns = r.count(44);
    for (int k = 0; k < ns && !r.bad; k++) {
      dml_eda_subnet_struc s{};
      int mirror = 0, flip = 0;
      int *f[] = {&s.type, &s.comp_num, &s.side, &s.toeprint_num, &s.rotation, &mirror, &flip,
                  &s.fill_type, &s.fill_size, &s.cutout_type};
      for (int *v : f) *v = r.i32();
      s.mirror = static_cast<unsigned char>(mirror);
      s.flip = static_cast<unsigned char>(flip);
      s.padstack = -1;
      x.subs.push_back(s);
      // Adds an empty list for each subnet, even one without features, to keep fids in step with
      // subs.
      x.fids.emplace_back();
      int nf = r.count(12);
      for (int j = 0; j < nf && !r.bad; j++) {
        dml_eda_fid_struc fd{};
        fd.lyr = r.i32();
        fd.f = r.i32();
        fd.type = r.i32();
        x.fids.back().push_back(fd);
      }
    }
  }
  // The smallest clearance is one flag byte, four strings at four bytes each when empty, and four
  // bytes for each value.
  n = r.count(1 + 16 + 4 * DML_EDANETS_NUM_CLEARANCES);
  for (int i = 0; i < n && !r.bad; i++) {
    dml_edanets_clearance_struc c{};
    c.flag = static_cast<unsigned char>(r.u8());
    // The names go into fixed arrays, so one that is too long is cut to fit and still terminated.
    std::snprintf(c.constr_area, sizeof c.constr_area, "%s", r.str().c_str());
    std::snprintf(c.net_type1, sizeof c.net_type1, "%s", r.str().c_str());
    std::snprintf(c.net_type2, sizeof c.net_type2, "%s", r.str().c_str());
    e.clearance_layers.push_back(r.str());
    // layers borrows the string kept in e.clearance_layers, which has to outlive the clearance.
    c.layers = e.clearance_layers.back().c_str();
    for (int &v : c.values) v = r.i32();
    e.clearances.push_back(c);
  }
  // Catches a failure from any loop above, and also bytes left over after the last clearance,
  // which mean that the blob and this layout disagree.
  if (r.bad || r.at != r.n) return DML_ERR_IO;
  e.touch_all();
  e.publish();
  return 0;
}

} // namespace dml_eda_model
