// "tav job show NAME --step STEP --eda": the EDA data of one step (packages with
// their pins, components per side with their toeprints and nets, nets with
// their subnets), printed through the show sections of cmd_job.h.
#include <ostream>
#include <string>

#include "cmd_job.h"
#include "commands.h"
#include "dml/dml.h"

namespace tavtool {
namespace {

// Prints the EDA data of the step given with --step, as a show section that runs only with --eda.
// The data structure is fetched once and gives the packages and nets; components are fetched one
// at a time by side and index. Records refer to each other by number, so a component's package, a
// toeprint's net and a subnet's toeprint are range-checked before they index an array. Names are
// offsets resolved through the EDA id, and a missing or empty name prints as "-".
std::string len(int v) {
  char t[40];
  dml__data_pixels2str(v, 0, 0, 1, t);
  return t;
}

std::string name(int eda, int offset) {
  const char *s = dml__eda_name(eda, offset);
  return s && *s ? s : "-";
}

const char *pin_type(int t) {
  static const char *const names[] = {"unknown", "thru", "blind", "surface"};
  return t >= 0 && t < 4 ? names[t] : "?";
}

const char *subnet_type(int t) {
  static const char *const names[] = {"toeprint", "via", "trace", "plane"};
  return t >= 0 && t < 4 ? names[t] : "?";
}

// The text of a text attribute of component index on side: the texts live on
// the side's component layer, or on the EDA attribute layer for attributes
// that are not the component's own ("" when neither has it).
std::string attr_text(int eda, int side, int index, const dml_eda_attr_struc &a) {
  int layer = -1, attr_layer = -1, own = 1;
  dml__eda_get_lyr_by_mode(eda, side, DML_EDA_MODE_CAD, &layer);
  // The component's own layer stays in use unless the attribute layer exists, the query succeeds
  // and it clears own; own starts at 1 so that a failed query does not switch layers.
  if (dml__eda_get_attr_lyrid(eda, &attr_layer) == 0 && attr_layer != -1 &&
      dml__eda_is_comp_attr(eda, side, DML_EDA_MODE_CAD, index, a.num, &own) == 0 && !own)
    layer = attr_layer;
  const char *text = nullptr;
  if (layer <= 0 || dml__fatr_ind2txt(layer, a.ival, &text) != 0 || !text) return "";
  return text;
}

// The component's attributes as " attributes .a .b=v" ("" when none).
std::string attrs(int eda, int side, int index, const dml_eda_comp_struc &c) {
  std::string text;
  // The attribute block may be null for a component without attributes, which counts as 0.
  const int count = c.attrs ? c.attrs->num : 0;
  for (int i = 0; i < count; i++) {
    const dml_eda_attr_struc &a = c.attrs->list[i];
    const atr_elem *def = nullptr;
    if (dml__atr_num2attr(eda, a.num, &def) != 0 || !def) continue;
    text += std::string(" ") + def->name;
    char v[64] = "";
    // At most one of the type tests here matches. An attribute of another type prints its name
    // alone, as does an option whose index lies outside its list.
    if (def->type == DML_ATR_INT) std::snprintf(v, sizeof v, "=%d", a.ival);
    if (def->type == DML_ATR_FLOAT) std::snprintf(v, sizeof v, "=%g", static_cast<double>(a.fval));
    if (def->type == DML_ATR_OPTION && a.ival >= 0 && a.ival < def->num_options)
      std::snprintf(v, sizeof v, "=%s", def->options[a.ival]);
    text += v;
    // Text values have no fixed length, so they are appended as a string and do not pass through
    // the small buffer.
    if (def->type == DML_ATR_TEXT) text += "=" + attr_text(eda, side, index, a);
  }
  return text.empty() ? text : " attributes" + text;
}

void show_eda(std::ostream &out, int job) {
  const std::string &step_name = job_show_step();
  if (step_name.empty()) throw failure{1, "--eda needs --step STEP"};
  int exists = 0, step = 0;
  dml__data_exists(DML_ENT_TYPE_STP, step_name.c_str(), job, 0, &exists, &step);
  if (!exists) throw failure{1, "step does not exist - " + step_name};
  int eda = -1;
  dml__eda_get_edaid(step, &eda);
  out << "eda of step " << step_name << "\n";
  // A step without EDA data is a normal case: the section says "none" and the show goes on,
  // whereas data that exists but cannot be read ends the run.
  if (eda == -1) {
    out << "  none\n";
    return;
  }
  dml_eda_struc *e = nullptr;
  if (dml__eda_get(eda, &e)) throw failure{1, "cannot read the EDA data of step " + step_name};

  out << "packages " << e->num_pkgs << "\n";
  for (int i = 0; i < e->num_pkgs; i++) {
    const dml_eda_pkg_struc &p = e->pkgs[i];
    out << "  " << i << " " << name(eda, p.name) << " pins " << p.num_pins << " pitch " << len(p.pitch) << "\n";
    for (int k = 0; k < p.num_pins; k++) {
      const dml_eda_pin_struc &pin = p.pins[k];
      out << "    pin " << k << " " << name(eda, pin.name) << " " << pin_type(pin.type) << " at " << len(pin.x)
          << " " << len(pin.y) << "\n";
    }
  }
  static const char *const sides[] = {"top", "bottom"};
  // The side number, 0 for top and 1 for bottom, is both the subscript for the heading and the
  // side passed to the component calls.
  for (int side = 0; side < 2; side++) {
    int count = 0;
    dml__eda_get_num_comps(eda, side, 1, &count);
    out << "components " << sides[side] << " " << count << "\n";
    for (int i = 0; i < count; i++) {
      dml_eda_comp_struc *c = nullptr;
      // An unreadable component is skipped but keeps its index, so the printed numbers may have
      // gaps and still match the database's numbering.
      if (dml__eda_get_comp(eda, side, i, &c) || !c) continue;
      std::string pkg = c->pkg_num >= 0 && c->pkg_num < e->num_pkgs ? name(eda, e->pkgs[c->pkg_num].name) : "?";
      char rot[32];
      std::snprintf(rot, sizeof rot, "%g", c->rotation);
      out << "  " << i << " " << name(eda, c->name) << " part " << name(eda, c->part_name) << " package " << pkg
          << " at " << len(c->x) << " " << len(c->y) << " rotation " << rot
          << ((c->flags & DML_COMP_MIRROR) ? " mirrored" : "") << " toeprints " << c->num_toeprints
          << attrs(eda, side, i, *c) << "\n";
      for (int k = 0; k < c->num_toeprints; k++) {
        const dml_eda_toeprint_struc &t = c->toeprints[k];
        // A net number outside the list, such as a negative one, prints "-", which is also how a
        // net without a name appears.
        std::string net = t.net_num >= 0 && t.net_num < e->num_nets ? name(eda, e->nets[t.net_num].name) : "-";
        out << "    toeprint " << k << " " << name(eda, t.name) << " at " << len(t.x) << " " << len(t.y) << " net "
            << net << "\n";
      }
    }
  }
  out << "nets " << e->num_nets << "\n";
  for (int i = 0; i < e->num_nets; i++) {
    const dml_eda_net_struc &n = e->nets[i];
    out << "  " << i << " " << name(eda, n.name) << " subnets " << n.num_subnets << "\n";
    for (int k = 0; k < n.num_subnets; k++) {
      const dml_eda_subnet_struc &s = n.subnets[k];
      out << "    " << subnet_type(s.type);
      if (s.type == EDA_SUBNET_TOEPRINT) {
        dml_eda_comp_struc *c = nullptr;
        // The subnet names its toeprint by side, component and position. If all three resolve, the
        // line reads like "toeprint U1.3", for a component U1 with a pin 3; otherwise only the
        // type and the feature count are printed.
        if (dml__eda_get_comp(eda, s.side, s.comp_num, &c) == 0 && c && s.toeprint_num >= 0 &&
            s.toeprint_num < c->num_toeprints)
          out << " " << name(eda, c->name) << "." << name(eda, c->toeprints[s.toeprint_num].name);
      }
      out << " features " << s.num_fids << "\n";
    }
  }
}

job_show_section eda_section("eda", 60, show_eda, "--eda", "list the packages, components and nets of --step");

} // namespace
} // namespace tavtool
