// Private model behind dml_eda.h: the storage of one EDA data entity and the
// lookup of it by id. Shared by the dml_eda*.cpp, dml_edanets*.cpp, dml_net*.cpp,
// dml_padstack*.cpp and dml_fcg*.cpp files; not a public header.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <forward_list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "dml/dml_eda.h"
#include "dml/dml_eda_pool.h"

namespace dml_eda_model {

// Names as offsets into one buffer of NUL-ended texts; offset 0 is "". Each
// text is pooled once: an open-addressing table of (hash, offset) slots finds
// the first offset of a text without a node or a copy of it per name.
struct name_pool {
  std::string buf = std::string(1, '\0');
  int add(const char *name);           // its offset; -1 when the pool would pass 2^31 bytes
  int find(const char *name) const;    // first offset of the text, -1 when not pooled
  void index_all();                    // indexes the texts of buf (after buf is set)
  const char *get(int offset) const;   // null outside the pool
  void clear() {
    buf.assign(1, '\0');
    slots.clear();
    used = 0;
  }

 private:
  struct slot {
    uint32_t hash;
    int32_t offset;   // -1: empty
  };
  std::vector<slot> slots;   // a power of two of them, at most half used
  size_t used = 0;
  static uint32_t hash_of(const char *s, size_t n);
  // The slot of the text (found, or the empty one where it would go).
  size_t probe(const char *s, size_t n, uint32_t h) const;
  void insert(int offset, size_t n, uint32_t h);
};

// Property list with its own storage of texts and numbers.
struct prop_list {
  std::vector<dml_eda_prop_struc> pub;
  // Storage that keeps its addresses and takes no memory while empty (most
  // owners have no properties).
  std::forward_list<std::string> texts;
  std::forward_list<std::vector<double>> vals;
  void add(int name, const char *text, int num_vals, const double *v);
  void publish(dml_eda_prop_list_struc &out, int owner);
};

struct pkg_extra {
  std::vector<dml_eda_pin_struc> pins;
  prop_list props;
  std::unique_ptr<dml_eda_attr_block_struc> attrs;
};

struct comp_store {
  dml_eda_comp_struc pub{};
  pooled_vector<dml_eda_toeprint_struc> tps;
  prop_list props;
  std::vector<int> descs;
  // Made with the first attribute: most components have none, and the
  // records stay small for the walks over them.
  std::unique_ptr<dml_eda_attr_block_struc> attrs;
  void publish();
};

using fid_vector = pooled_vector<dml_eda_fid_struc>;

struct net_extra {
  pooled_vector<dml_eda_subnet_struc> subs;
  std::vector<fid_vector> fids;   // parallel to subs
  prop_list props;
  std::unique_ptr<dml_eda_attr_block_struc> attrs;
};

struct padstack_extra {
  std::vector<dml_padstack_pad_struc> pads;
};

// What tells one pad of a padstack from another, as numbers: its layer (0
// where layers do not count), its feature link type and, when symbols count,
// its symbol and how it lies, reduced by the symbol's own symmetry. Two pads
// are alike exactly when their identities are equal. A free angle counts to
// a millionth of a degree, by the number its text has in the angle table
// that the comparisons share.
using pad_identity = std::array<int, 10>;
using pad_angles = std::unordered_map<std::string, int>;

struct fid_info {
  int net, subnet, fid, type;
};

struct eda_data {
  dml_eda_struc pub{};
  name_pool names;
  std::vector<int> orig_names;                         // offsets added as original names
  std::vector<dml_eda_lyr_struc> lyrs;
  std::vector<dml_eda_pkg_struc> pkgs;
  std::vector<pkg_extra> pkg_x;
  std::vector<dml_eda_net_struc> nets;
  std::vector<net_extra> net_x;
  // [storage: 0 CAD, 1 parts library][side]; a deque keeps the records in
  // blocks (walks read them in order, from the pool one after the other)
  // and their addresses fixed as it grows
  std::deque<comp_store, pool_allocator<comp_store>> comps[2][2];
  int comp_lyr[2][2] = {{-1, -1}, {-1, -1}};            // [storage][side]
  int attr_lyrid = -1;
  std::vector<int> prop_names;
  prop_list props;
  std::vector<dml_edanets_clearance_struc> clearances;
  std::deque<std::string> clearance_layers;
  std::vector<dml_padstack_struc> padstacks;
  std::vector<padstack_extra> padstack_x;
  int padstacks_built = 0;
  // The place dml__padstack_create found for each toeprint and via subnet
  // (subnet s of net n at stack_places[stack_place_at[n] + s]), so that
  // writers asking for a stack's place while the padstacks last read no
  // feature again.
  struct stack_place { int x = 0, y = 0; bool known = false; };
  std::vector<stack_place> stack_places;
  std::vector<size_t> stack_place_at;   // one more than the nets: the end
  // Feature index: per step layer, the net reference of each feature by
  // feature number (dense, net -1 where none), or by a map where the
  // numbers are too scattered for a table; the first reference of a
  // feature wins.
  struct fid_layer {
    int lyrid = 0;
    std::vector<fid_info> dense;
    std::unordered_map<int, fid_info> sparse;
  };
  std::vector<fid_layer> fid_index;
  size_t fid_last = 0;                                  // layer of the last lookup
  int fid_index_valid = 0;
  // Layer references of a copy that name layers of the new step not made
  // yet: (where: 0 lyrs[index], 1 comp_lyr[index / 2][index % 2], 2 attr_lyrid;
  // index; layer name). Resolved by get() as the layers appear.
  struct pending_lyr { int where, index; std::string name; };
  std::vector<pending_lyr> pending;
  // Set on the stand-in payload of EDA data still in the job file: where its
  // record lies. find() and get() read it on first use (dml_eda_persist.cpp).
  std::shared_ptr<const struct saved_record> saved;
  eda_data() = default;
  eda_data(const eda_data &) = delete;
  eda_data &operator=(const eda_data &) = delete;
  ~eda_data();
  // Refreshes pub from the vectors: the top-level arrays always, a package's
  // or net's own arrays only when it was touched since (or after
  // touch_all), so that building and walking the data cost O(1) per call.
  void publish();
  void touch_pkg(size_t i) { stale_pkgs.push_back(i); }
  void touch_net(size_t i) { stale_nets.push_back(i); }
  void touch_all() { all_stale = true; }
  std::vector<size_t> stale_pkgs, stale_nets;
  bool all_stale = true;
  // Lookup indexes of the components of [storage][side], rebuilt when the
  // side's count changes and checked on every hit: the first component of
  // each reference designator (name offset), and how many components carry
  // each attribute number (kept by dml__eda_set_attr_by_mode / _del_attr).
  struct comp_index {
    size_t count = static_cast<size_t>(-1);
    std::unordered_map<int, int> by_name;
    bool attrs_valid = false;
    std::unordered_map<int, int> attr_users;
  };
  comp_index comp_idx[2][2];
  // Components of the design storage by manufacturer part number, in side
  // and index order, for the part descriptions.
  size_t mpn_count = static_cast<size_t>(-1);
  std::unordered_map<int, std::vector<std::pair<int, int>>> by_mpn;
  uint64_t version = 1;   // counts the changes made through the calls
  void changed() { pub.complete = 0; fid_index_valid = 0; version++; }
};
// Frees a shape handed to the EDA data (dml_eda_geom.cpp).
void free_shape(mat_shape_struc *s);

// The payload of an EDA entity; null (and *status set) for a bad id.
eda_data *get(int edaid, int *status);
// Storage index of a component mode: 0 for modes 0 and 1, 1 for mode 2; -1 bad.
int mode_store(int mode);
comp_store *comp_at(eda_data *e, int side, int mode, int index, int *status);
// Replaces the payload of an entity by an empty one (keeping nothing).
void forget(int edaid);
// The payload of an entity when it has one (no creation), for persistence.
eda_data *find(int edaid);
// The payload as it is, possibly the stand-in of data still in the job file.
eda_data *peek(int edaid);
// Reads the saved record of a stand-in payload and puts the data in its
// place: the new payload, or null (DML_ERR_IO, logged) when the record cannot
// be read; the stand-in then stays and every use fails the same way.
eda_data *read_saved(int edaid);
// Sets a decoded payload on an entity (persistence, copies).
void attach(int edaid, eda_data *e);
// EDA data read back from a saved job counts as complete when its records
// hold together, as dml__eda_complete found them before the save (the mark
// itself is not stored).
void mark_loaded(int edaid);
// Board position of a package pin offset (px, py) of a component: mirrored in
// x for a mirrored component, then turned clockwise by its rotation.
void place_pin(const dml_eda_comp_struc &c, int px, int py, int *x, int *y);

// Bridges to the layers and features of the entity core and the feature
// library (dml_eda_bridge.cpp): whether a feature exists, and a layer's type
// bit (an error when the matrix does not know it).
int feature_exists(int lyrid, int f, int *exists);
int lyr_type(int lyrid, int *type);

} // namespace dml_eda_model
