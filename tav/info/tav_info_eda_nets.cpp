// Net rows of the eda entity of the info utility: the number of nets, one
// element per net (orig name, component pins, subnet counts, attributes,
// properties), the net-type clearance rules with their 63 clearance values,
// and the EDA data's own property list. Components and packages are in
// tav_info_eda.cpp.
#include <cstdio>
#include <cstring>
#include <string>

#include "dml/dml.h"
#include "dml/dml_eda.h"
#include "dml/dml_feat.h"
#include "gen/gen.h"
#include "info/tav_info_int.h"

namespace {

// info_eda_net_list starts a fresh one of these for each listed net, so the zero defaults are
// needed. The first four fields count subnets by type, while features adds up the num_fids of the
// subnets whatever their type: two vias with 3 and 4 ids give vias 2 and features 7.
struct net_counts {
  int toeprints = 0, vias = 0, traces = 0, planes = 0, features = 0;
};

// One net of the EDA data with its subnet counts.
struct net_elem {
  int eda;
  int index;
  // Borrowed from the EDA data, not owned by the element.
  const dml_eda_net_struc *net;
  // Points to the two component counts, indexed by side, that live on the stack of
  // info_eda_net_list. An element must therefore not outlive the loop pass that made it.
  const int *num_comps;
  net_counts n;
};

// One net-type clearance rule: its names and its clearance values.
struct clearance_elem {
  // These point into the static buffers of info_eda_clearances_list, which the next rule
  // overwrites, so the parameters have to be evaluated before the loop moves on.
  const char *constr_area, *net_type1, *net_type2, *layers;
  const dml_edanets_clearance_struc *rec;
};

// The nodes text of a net into the state's list text.
int net_nodes(int eda, const dml_eda_net_struc *net, const int num_comps[2],
              int num_toeprints) {
  // The pairs below are appended, so the text of the previous net has to go first. The buffer is
  // shared state and is valid until the next user resets it.
  GEN_TRY(info_str_buf_reset(&state.list_text));
  int written = 0;
  // The second condition ends the walk once the last toeprint has been met, without looking at the
  // subnets after it. With subnets toeprint, via, toeprint, trace, trace and num_toeprints 2, the
  // loop stops after the third.
  for (int k = 0; k < net->num_subnets && written < num_toeprints; k++) {
    const dml_eda_subnet_struc &sub = net->subnets[k];
    if (sub.type != EDA_SUBNET_TOEPRINT) continue;
    // Counted before the checks, so a toeprint that is skipped below still counts towards
    // num_toeprints. It is the number of toeprint subnets met, not of pairs written.
    written++;
    // The test of the side has to come first, because the side indexes num_comps in the last part
    // of the condition. A subnet that points to no existing component leaves no pair.
    if (sub.side < 0 || sub.side > 1 || sub.comp_num < 0 || sub.comp_num >= num_comps[sub.side]) continue;
    dml_eda_comp_struc *comp = nullptr;
    GEN_TRY(dml__eda_get_comp(eda, sub.side, sub.comp_num, &comp));
    if (!comp) continue;
    const char *refdes = dml__eda_name(eda, comp->name);
    if (!refdes) refdes = "";
    // With a toeprint number in range the pair is complete and the pass ends here. What follows
    // handles numbers outside the component.
    if (sub.toeprint_num >= 0 && sub.toeprint_num < comp->num_toeprints) {
      const char *pin = dml__eda_name(eda, comp->toeprints[sub.toeprint_num].name);
      GEN_TRY(gen__str_add_sprintf(&state.list_text, "(%s,%s)", refdes, pin ? pin : ""));
      continue;
    }
    // A reference outside the component is dropped silently when the subnet has no features. With
    // features it is logged and still listed, by number instead of by pin name.
    if (sub.num_fids <= 0) continue;
    const char *net_name = dml__eda_name(eda, net->name);
    // Logging does not end the walk. Numbers are shown from 1: toeprint_num 7 on component U1 with
    // 4 toeprints is logged as #8 of 4 and listed as (U1,#8).
    gen__log_write_severity("ERROR",
                            GEN_MSG("tav_info", 9335, "Illegal net %s reference to component %s toeprint #%d of %d"),
                            net_name ? net_name : "", refdes, sub.toeprint_num + 1, comp->num_toeprints);
    GEN_TRY(gen__str_add_sprintf(&state.list_text, "(%s,#%d)", refdes, sub.toeprint_num + 1));
  }
  return 0;
}

// The name is built in a static buffer and copied to the caller's string at once, so the result
// survives the next call. The static buffer also means that two threads must not run this
// together.
int orig_name_text(const net_elem &e, std::string *text) {
  static char name[INFO_ORIG_NAME_TEXT];
  GEN_TRY(info_eda_orig_name(e.eda, e.net, name));
  *text = name;
  return 0;
}

// Hands net_nodes the toeprint count taken from the same net, which serves as its stop condition.
// A count from elsewhere would cut the list short or make the walk longer. A text buffer that is
// still null gives an empty string.
int nodes_text(const net_elem &e, std::string *text) {
  GEN_TRY(net_nodes(e.eda, e.net, e.num_comps, e.n.toeprints));
  *text = state.list_text.buf ? state.list_text.buf : "";
  return 0;
}

// Toeprints are left out here, as they have their own parameter, nnodes. The labels take 21
// characters and three 32-bit ints at most 33, so 96 bytes hold any counts. Counts of 2, 5 and 0
// give "Vias=2;Traces=5;Planes=0".
std::string ftypes_text(const net_counts &n) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "Vias=%d;Traces=%d;Planes=%d", n.vias, n.traces, n.planes);
  return buf;
}

// The attributes are looked up by the index of the net, not by its pointer, so index and net of
// the element must name the same net. Values come in the units of the request.
int net_attrs_text(const net_elem &e, std::string *text) {
  static char attrs[DML_EDANETS_ATTR_STR_LEN];
  GEN_TRY(dml__edanets_get_attr_str(e.eda, DML_EDANETS_NET, e.index, -1, state.units, attrs));
  *text = attrs;
  return 0;
}

// Shared shape for a property list as one text: the helper hands back a pointer, which is copied
// here, and null becomes the empty string.
int props_text(int eda, const dml_eda_prop_list_struc *props, std::string *text) {
  const char *t = nullptr;
  GEN_TRY(info_props_to_str(eda, props, &t));
  *text = t ? t : "";
  return 0;
}

// The value of the rule for a clearance of the job database (code); nothing when the rule has none.
int clearance_text(const clearance_elem &e, int code, std::string *text) {
  // The code is not an index into values. It has to be translated first, and -1 stays in place as
  // the mark for no translation.
  int id = -1;
  GEN_TRY(dml__edanets_net_clearance_type2id(code, &id));
  // The range test protects the array access. A stored 0 counts as no value, so text keeps what
  // the caller put in it.
  if (id >= 0 && id < DML_EDANETS_NUM_CLEARANCES && e.rec->values[id] != 0)
    GEN_TRY(info_coord_text(e.rec->values[id], 2, text));
  return 0;
}

// A clearance parameter with the clearance code of the job database it answers.
#define CLEARANCE(name, code) INFO_PARAM_ST(name, clearance_elem, clearance_text(e, code, text))

} // namespace

// The expressions use e for the element and text for the output string. The struct named in a row
// must be the one whose address info_eda_net_list gives to info_put_params, so a new row here has
// to use net_elem.
param_def eda_net_params[] = {
    INFO_PARAM_ST("name", net_elem, orig_name_text(e, text)),
    INFO_PARAM("nnodes", net_elem, std::to_string(e.n.toeprints)),
    INFO_PARAM_ST("nodes", net_elem, nodes_text(e, text)),
    INFO_PARAM("nftypes", net_elem, ftypes_text(e.n)),
    INFO_PARAM("nsubnets", net_elem, std::to_string(e.net->num_subnets)),
    INFO_PARAM("nfeatures", net_elem, std::to_string(e.n.features)),
    INFO_PARAM_ST("attributes", net_elem, net_attrs_text(e, text)),
    INFO_PARAM_ST("properties", net_elem, props_text(e.eda, &e.net->props, text)),
    INFO_PARAM_END};

// Rows are matched by name and code as a pair. The codes do not rise with the rows, for example
// hole2hole is 146 and the later line2line 118, so a code must move together with its name when
// rows are reordered.
param_def eda_net_type_clearances_params[] = {
    INFO_PARAM("constr_area", clearance_elem, e.constr_area),
    INFO_PARAM("net_type1", clearance_elem, e.net_type1),
    INFO_PARAM("net_type2", clearance_elem, e.net_type2),
    INFO_PARAM("layers", clearance_elem, e.layers),
    CLEARANCE("via2via", 100),
    CLEARANCE("via2trace", 101),
    CLEARANCE("via2pin", 102),
    CLEARANCE("via2plane", 103),
    CLEARANCE("trace2trace", 104),
    CLEARANCE("trace2pin", 105),
    CLEARANCE("trace2plane", 106),
    CLEARANCE("pin2pin", 107),
    CLEARANCE("pin2plane", 108),
    CLEARANCE("plane2plane", 109),
    CLEARANCE("bb_via2bb_via", 110),
    CLEARANCE("bb_via2line", 111),
    CLEARANCE("bb_via2smd_pin", 112),
    CLEARANCE("bb_via2shape", 113),
    CLEARANCE("bb_via2tst_pin", 114),
    CLEARANCE("bb_via2tst_via", 115),
    CLEARANCE("bb_via2thru_pin", 116),
    CLEARANCE("bb_via2thru_via", 117),
    CLEARANCE("dwire2dwire", 149),
    CLEARANCE("dwire2hole", 150),
    CLEARANCE("dwire2owire", 151),
    CLEARANCE("hole2hole", 146),
    CLEARANCE("hole2owire", 147),
    CLEARANCE("line2line", 118),
    CLEARANCE("line2smd_pin", 119),
    CLEARANCE("line2shape", 120),
    CLEARANCE("line2tst_pin", 121),
    CLEARANCE("line2tst_via", 122),
    CLEARANCE("line2thru_pin", 123),
    CLEARANCE("line2thru_via", 124),
    CLEARANCE("owire2owire", 148),
    CLEARANCE("shape2smd_pin", 125),
    CLEARANCE("shape2shape", 126),
    CLEARANCE("shape2tst_pin", 127),
    CLEARANCE("shape2tst_via", 128),
    CLEARANCE("shape2thru_pin", 129),
    CLEARANCE("shape2thru_via", 130),
    CLEARANCE("smd_pin2smd_pin", 131),
    CLEARANCE("smd_pin2tst_pin", 132),
    CLEARANCE("smd_pin2tst_via", 133),
    CLEARANCE("smd_pin2thru_pin", 134),
    CLEARANCE("smd_pin2thru_via", 135),
    CLEARANCE("tst_pin2tst_pin", 136),
    CLEARANCE("tst_pin2tst_via", 137),
    CLEARANCE("tst_pin2thru_pin", 138),
    CLEARANCE("tst_pin2thru_via", 139),
    CLEARANCE("tst_via2tst_via", 140),
    CLEARANCE("tst_via2thru_pin", 141),
    CLEARANCE("tst_via2thru_via", 142),
    CLEARANCE("thru_pin2thru_pin", 143),
    CLEARANCE("thru_pin2thru_via", 144),
    CLEARANCE("thru_via2thru_via", 145),
    CLEARANCE("thru_pin2bond_pad", 152),
    CLEARANCE("smd_pin2bond_pad", 153),
    CLEARANCE("thru_via2bond_pad", 154),
    CLEARANCE("bond_pad2bond_pad", 155),
    CLEARANCE("bond_pad2line", 156),
    CLEARANCE("bond_pad2shape", 157),
    CLEARANCE("bb_via2bond_pad", 158),
    CLEARANCE("tst_pin2bond_pad", 159),
    CLEARANCE("tst_via2bond_pad", 160),
    CLEARANCE("dpair_sep_prim", 161),
    CLEARANCE("dpair_sep_scnd", 162),
    INFO_PARAM_END};
// The 68th row is the end mark: 4 + 63 + 1. Adding a clearance means raising this number as well.
static_assert(sizeof(eda_net_type_clearances_params) / sizeof(param_def) == 68, "4 texts and 63 clearances");

// ---- NUM_NETS, NUM_NET_TYPE_CLEARANCES ------------------------------------------------------

int info_eda_num_nets_act(int eda, int, int, param_def *, const info_options_struc *, const char *,
                          param_str *element) {
  GEN_CHECK(GEN_PTR_OK(element), INFO_ERR_INTERNAL);
  int count = 0;
  GEN_TRY(dml__eda_get_num_nets(eda, &count));
  // The count becomes decimal text in slot 0, the one slot this action fills.
  GEN_TRY(info_pool_add_str(&element->slot[0], std::to_string(count).c_str()));
  return 0;
}

// Works like info_eda_num_nets_act: the number is asked from the EDA data and returned as text in
// slot 0, without walking the rules as info_eda_clearances_list does.
int info_eda_num_clearances_act(int eda, int, int, param_def *, const info_options_struc *, const char *,
                                param_str *element) {
  GEN_CHECK(GEN_PTR_OK(element), INFO_ERR_INTERNAL);
  int count = 0;
  GEN_TRY(dml__edanets_get_num_net_type_clearances(eda, &count));
  GEN_TRY(info_pool_add_str(&element->slot[0], std::to_string(count).c_str()));
  return 0;
}

// ---- NET -----------------------------------------------------------------------------------------

int info_eda_net_list(int eda, int, param_def *params, const info_options_struc *options, const char *,
                      param_str **elements, int *count, const char *) {
  GEN_CHECK(GEN_PTR_OK(elements) && GEN_PTR_OK(count) && GEN_PTR_OK(options), INFO_ERR_INTERNAL);
  *elements = nullptr;
  *count = 0;
  // No EDA data is not an error: the caller gets the null list and count 0 set above.
  if (eda == -1) return 0;
  int opt_num = options->num;
  if (!(opt_num >= 0 && opt_num < 2))
    return gen__log_internal("((opt_num) >= 0 && (opt_num) < (2))", __FILE__, __LINE__, INFO_ERR_INTERNAL);
  // The presence of one option is what switches to selected nets. Its text is not looked at here.
  bool select = opt_num == 1;
  dml_eda_struc *e = nullptr;
  GEN_TRY(dml__eda_get(eda, &e));
  GEN_CHECK(GEN_PTR_OK(e), INFO_ERR_INTERNAL);
  int num_nets = 0;
  GEN_TRY(dml__eda_get_num_nets(eda, &num_nets));
  // Filled once before the loop, because the elements of all nets point to this same array.
  int num_comps[2] = {0, 0};
  for (int side = 0; side < 2; side++) GEN_TRY(dml__eda_get_num_comps(eda, side, 1, &num_comps[side]));
  // Without selection the largest possible number of elements is known, so one step covers it: 200
  // nets give a step of 201. With selection the number is unknown and the block grows by 75.
  const int step = select ? 75 : num_nets + 1;

  param_str *block = nullptr;
  int capacity = 0, used = 0;
  // Given the address of the pointer, not its value, so that it still refers to the right block
  // after growth moves it. The GEN_TRY exits below rely on it to release the block.
  info_block_holder holder{&block};
  for (int i = 0; i < num_nets; i++) {
    if (select) {
      int layer = -1, feature = -1;
      // A net has no selection state of its own here. It counts as selected when the feature that
      // carries its attributes is selected.
      GEN_TRY(dml__edanets_find_attr_lyrid_and_nf(eda, DML_EDANETS_NET, i, &layer, &feature));
      // Without an attribute layer no net feature can be selected.
      if (layer == -1) continue;
      int selected = 0;
      GEN_TRY(dml__f_is_selected(layer, feature, &selected));
      if (!selected) continue;
    }
    dml_eda_net_struc *net = nullptr;
    GEN_TRY(dml__eda_get_net(eda, i, &net));
    GEN_CHECK(GEN_PTR_OK(net), INFO_ERR_INTERNAL);
    // Growth may move the block, so the element pointer is taken after it and not kept from one
    // net to the next.
    GEN_TRY(info_grow_elements(&block, &capacity, used, step, INFO_ERR_INTERNAL));
    param_str *element = &block[used++];
    net_counts n;
    for (int k = 0; k < net->num_subnets; k++) {
      const dml_eda_subnet_struc &sub = net->subnets[k];
      switch (sub.type) {
      case EDA_SUBNET_TOEPRINT: n.toeprints++; break;
      case EDA_SUBNET_VIA: n.vias++; break;
      case EDA_SUBNET_TRACE: n.traces++; break;
      case EDA_SUBNET_PLANE: n.planes++; break;
      default: break;
      }
      // Outside the switch on purpose of the total: subnets of a type without a counter still add
      // their features.
      n.features += sub.num_fids;
    }
    const net_elem elem{eda, i, net, num_comps, n};
    GEN_TRY(info_put_params(params, &elem, element));
  }
  *elements = block;
  *count = used;
  // Set last, once the outputs hold the block. Until then a failure leaves the caller with null
  // and 0.
  holder.keep = true;
  return 0;
}

// ---- NET_TYPE_CLEARANCES ---------------------------------------------------------------------------

int info_eda_clearances_list(int eda, int, param_def *params, const info_options_struc *, const char *,
                             param_str **elements, int *count, const char *) {
  GEN_CHECK(GEN_PTR_OK(elements) && GEN_PTR_OK(count), INFO_ERR_INTERNAL);
  *elements = nullptr;
  *count = 0;
  if (eda == -1) return 0;
  dml_eda_struc *e = nullptr;
  GEN_TRY(dml__eda_get(eda, &e));
  GEN_CHECK(GEN_PTR_OK(e), INFO_ERR_INTERNAL);
  int dependent = 0;
  // The answer holds for the whole EDA data, so it is asked once and applied to each rule in the
  // loop.
  GEN_TRY(dml__edanets_net_clearances_cnsa_dependent(eda, &dependent));

  param_str *block = nullptr;
  int capacity = 0, used = 0;
  info_block_holder holder{&block};
  // One set of buffers serves all rules, each pass overwriting the last. Being static they keep
  // 4000 bytes of layer text off the stack, but rule out concurrent calls.
  static char constr_area[DML_EDANETS_CLEARANCE_TEXT], type1[DML_EDANETS_CLEARANCE_TEXT],
      type2[DML_EDANETS_CLEARANCE_TEXT], layers[4000];
  for (int r = 0; r < e->num_net_type_clearances; r++) {
    const dml_edanets_clearance_struc &rec = e->net_type_clearances[r];
    // Skipped before an element is taken, so a flagged rule leaves no blank row.
    if (rec.flag) continue;
    GEN_TRY(info_grow_elements(&block, &capacity, used, 100, INFO_ERR_INTERNAL));
    param_str *element = &block[used++];
    GEN_TRY(dml__edanets_get_net_type_clearances_id(&rec, constr_area, type1, type2, layers));
    // The names are exchanged through these pointers, and the buffers stay as filled.
    const char *net_type1 = type1, *net_type2 = type2;
    // Rules that do not depend on the constraint area are held the other way round.
    if (!dependent && std::strcmp(type2, "*") != 0) {
      // With type1 "A" and type2 "B" the row shows net_type1 "B" and net_type2 "A". With type2 "*"
      // the order stays, so the wildcard remains in second place.
      net_type1 = type2;
      net_type2 = type1;
    }
    const clearance_elem elem{constr_area, net_type1, net_type2, layers, &rec};
    GEN_TRY(info_put_params(params, &elem, element));
  }
  *elements = block;
  *count = used;
  holder.keep = true;
  return 0;
}

// ---- PROPERTIES ------------------------------------------------------------------------------------

int info_eda_properties_list(int eda, int, param_def *params, const info_options_struc *, const char *,
                             param_str **elements, int *count, const char *) {
  GEN_CHECK(GEN_PTR_OK(elements) && GEN_PTR_OK(count), INFO_ERR_INTERNAL);
  *elements = nullptr;
  *count = 0;
  dml_eda_struc *e = nullptr;
  GEN_TRY(dml__eda_get(eda, &e));
  GEN_CHECK(GEN_PTR_OK(e), INFO_ERR_INTERNAL);
  // An EDA without properties ends here with the empty list, so the allocation below is asked for
  // at least one element.
  if (e->props.num_props <= 0) return 0;
  // The number of properties is known, so the block is made once at full size and needs no growth,
  // unlike the net and clearance lists.
  param_str *block = info_alloc_elements(e->props.num_props);
  if (!block) return gen__log_internal("(param_str) != ((void *)0)", __FILE__, __LINE__, INFO_ERR_MEMORY);
  info_block_holder holder{&block};
  int n = 0;
  // Fills the block and reports in n how many elements it used, which becomes the count the caller
  // sees.
  GEN_TRY(info_props_to_elements(eda, &e->props, params, block, &n));
  *elements = block;
  *count = n;
  holder.keep = true;
  return 0;
}
