// Conformance of the IPC-2581 reader's element tree: every row's attributes with the
// slot or handler they reach, its start and end handlers, and which rows share one
// child table (the same array, so rows and handlers are identical wherever reached).
#include <gtest/gtest.h>

#include <strings.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "ipc2581/tav_i2581_int.h"

namespace {

// Builds one map entry from a handler: its address as the key and, through the # operator, its
// source spelling as the value, so the printed name can't drift from the identifier. Both maps
// below rely on it for names that appear verbatim in the expected tree. A handler that joins the
// element tables also needs a line in the map. Without one it prints as "?", a mark that appears
// nowhere in the expected text, so the comparison fails.
#define H(f) {reinterpret_cast<const void *>(&f), #f}
// Element handlers by address.
const std::map<const void *, std::string> element_handlers = {
    H(i2581_start_root),
    H(i2581_start_cadheader),
    H(i2581_start_caddata),
    H(i2581_start_layer),
    H(i2581_end_layer),
    H(i2581_start_stackup_layer),
    H(i2581_start_xform),
    H(i2581_end_xform),
    H(i2581_start_shape_xform),
    H(i2581_end_shape_xform),
    H(i2581_start_contour),
    H(i2581_close_polygon),
    H(i2581_start_poly_segment),
    H(i2581_start_poly_curve),
    H(i2581_start_poly_begin),
    H(i2581_start_cutout),
    H(i2581_end_cutout),
    H(i2581_start_polygon),
    H(i2581_start_line_desc),
    H(i2581_start_pin_outline),
    H(i2581_start_step),
    H(i2581_end_step),
    H(i2581_start_datum),
    H(i2581_start_profile),
    H(i2581_end_profile),
    H(i2581_start_package),
    H(i2581_end_package),
    H(i2581_end_package_outline),
    H(i2581_end_other_side_outline),
    H(i2581_start_pin),
    H(i2581_end_pin),
    H(i2581_start_pin_location),
    H(i2581_start_pin_primitive_ref),
    H(i2581_start_pin_contour),
    H(i2581_end_pin_contour),
    H(i2581_start_step_repeat),
    H(i2581_start_component),
    H(i2581_end_component),
    H(i2581_start_comp_location),
    H(i2581_start_comp_attr),
    H(i2581_start_pad_pinref),
    H(i2581_start_bom),
    H(i2581_end_bom_header),
    H(i2581_start_bom_item),
    H(i2581_end_bom_item),
    H(i2581_start_refdes),
    H(i2581_start_bom_textual),
    H(i2581_start_logical_net),
    H(i2581_start_logical_net_pin),
    H(i2581_start_phy_net),
    H(i2581_start_phy_net_point),
    H(i2581_start_entry_standard),
    H(i2581_end_entry_standard),
    H(i2581_start_butterfly),
    H(i2581_start_circle),
    H(i2581_start_diamond),
    H(i2581_start_donut),
    H(i2581_start_ellipse),
    H(i2581_start_hexagon),
    H(i2581_start_moire),
    H(i2581_start_octagon),
    H(i2581_start_oval),
    H(i2581_start_rect_center),
    H(i2581_start_rect_cham),
    H(i2581_start_rect_corner),
    H(i2581_start_rect_round),
    H(i2581_start_thermal),
    H(i2581_start_triangle),
    H(i2581_end_entry_contour),
    H(i2581_start_entry_user),
    H(i2581_start_entry_line_desc),
    H(i2581_end_entry_line_desc),
    H(i2581_start_std_ref),
    H(i2581_start_user_ref),
    H(i2581_start_line_desc_ref),
    H(i2581_start_layer_feature),
    H(i2581_start_set),
    H(i2581_end_set),
    H(i2581_start_set_attr),
    H(i2581_start_pad),
    H(i2581_add_pad),
    H(i2581_end_global_fiducial),
    H(i2581_end_local_fiducial),
    H(i2581_end_bad_board_mark),
    H(i2581_end_good_panel_mark),
    H(i2581_start_pad_location),
    H(i2581_start_hole),
    H(i2581_end_hole),
    H(i2581_start_slot),
    H(i2581_end_slot),
    H(i2581_start_features),
    H(i2581_end_features),
    H(i2581_start_line),
    H(i2581_end_line),
    H(i2581_start_arc),
    H(i2581_end_arc),
    H(i2581_end_outline),
    H(i2581_end_user_contour),
    H(i2581_end_feature_primitive),
    H(i2581_end_pin_primitive),
    H(i2581_end_primitive_ref),
    H(i2581_end_feature_std_ref),
    H(i2581_end_feature_user_ref),
    H(i2581_start_layer_pad),
    H(i2581_end_layer_pad),
    H(i2581_end_layer_hole),
};
// Attribute handlers that are not plain slot handlers.
const std::map<const void *, std::string> attribute_handlers = {
    H(i2581_attr_units),
    H(i2581_attr_geometry),
    H(i2581_attr_set_component),
    H(i2581_attr_net),
    H(i2581_attr_pad_pin),
    H(i2581_attr_pad_usage),
    H(i2581_attr_layer_name),
    H(i2581_attr_layer_function),
    H(i2581_attr_layer_side),
    H(i2581_attr_layer_polarity),
    H(i2581_attr_span_from),
    H(i2581_attr_span_to),
    H(i2581_attr_set_polarity),
    {reinterpret_cast<const void *>(&i2581_attr_text), "text"},
};

// Which slot of attr_buf a slot handler fills, found by calling it.
std::string slot_of(int (*handler)(int)) {
  // Pairs a printable field name with the address of that field inside the shared attribute
  // buffer, so one loop can test every field without naming them again.
  struct slot { const char *name; int *field; };
  // Slot handlers take only the attribute value and return a status, so the one visible trace of
  // where the value went is this global buffer. The reference aliases the live global, not a copy,
  // so the pointers collected next see what the handler writes.
  i2581_attr_buf_struc &b = global_state.attr_buf;
  // The order here fixes the order of names in a joined result, not the layout of the buffer. A
  // field missing from this list can't be recognised: a handler that fills only such a field is
  // reported as "?". A new field in the buffer that handlers can fill therefore needs an entry
  // here too.
  const slot slots[] = {
      {"name", &b.name}, {"x", &b.x}, {"end_x", &b.end_x}, {"center_x", &b.center_x},
      {"y", &b.y}, {"end_y", &b.end_y}, {"center_y", &b.center_y}, {"slot1", &b.slot1},
      {"slot2", &b.slot2}, {"slot3", &b.slot3}, {"slot4", &b.slot4}, {"slot5", &b.slot5},
      {"slot6", &b.slot6}, {"slot7", &b.slot7}, {"slot8", &b.slot8}, {"slot9", &b.slot9},
      {"clockwise", &b.clockwise}, {"slot10", &b.slot10}};
  // Clearing first means that a field holding the probe value afterwards got it from this call and
  // not from an earlier one. It also covers the early return below, which leaves the buffer as the
  // handler left it.
  std::memset(&b, 0, sizeof b);
  // The probe has to be nonzero, or it would look the same as the cleared fields. Any status other
  // than 0 is reported as "?status" and the fields are not examined. That text then lands in the
  // printed row and breaks the match with the expected tree, while the walk itself goes on.
  if (handler(4711) != 0) return "?status";
  // Collects every match rather than the first, so a handler that writes more than one field can't
  // pass for a plain slot handler.
  std::string found;
  // Runs through the whole list even after a hit. For a handler that stored 4711 in slot1 alone
  // the result is "slot1"; for one that stored it in both x and y the result would be "x+y", since
  // x stands before y in the list.
  for (const auto &s : slots)
    if (*s.field == 4711) found += (found.empty() ? "" : "+") + std::string(s.name);
  // Leaves the global buffer zeroed, so the probe value doesn't linger in state that other code in
  // the same test process may read.
  std::memset(&b, 0, sizeof b);
  // An empty result means that the handler reported success but no listed field holds the value.
  // The question mark makes that visible in the tree instead of printing an empty name between the
  // backquotes.
  return found.empty() ? "?" : found;
}

// Describes one attribute row as it appears in the expected tree. The three cases are tried in a
// fixed order: the ignore handler, then the handlers known by address, then the probe. Only the
// last case calls the handler, so the handlers that do more than fill a slot must be caught before
// it. The row needs a handler that is not null, because an address found in neither of the first
// two steps is called.
std::string attr_text(const xml_attr_entry *a) {
  // Ignored attributes are told apart by address and get no arrow, because there is no target to
  // show. With the row for lineProperty this gives "lineProperty (ignored)".
  if (a->handler == i2581_attr_ignore) return std::string(a->name) + " (ignored)";
  // The key goes through the same cast as the keys of the map, so equal functions compare equal.
  // The map is searched by address, since the row itself carries no handler name.
  auto it = attribute_handlers.find(reinterpret_cast<const void *>(a->handler));
  // A handler found in the map is printed under its registered name and is not run. The rest are
  // probed: the row for diameter of Circle reaches a handler that fills slot2 and so yields
  // "slot2". The text handler is registered under the short name "text", which makes it read like
  // a slot in the tree although it was never probed.
  std::string target = it != attribute_handlers.end() ? it->second : slot_of(a->handler);
  // The arrow is a multibyte character written literally here and in the expected text. Both
  // literals sit in one source file and so are encoded alike, which the exact string comparison
  // depends on.
  return std::string(a->name) + "→`" + target + "`";
}

// Turns a start or end handler into its registered name without calling it. The table walk calls
// this only for handlers that are not null, so "?" means an unregistered handler and not an absent
// one.
std::string handler_name(int (*h)(void)) {
  auto it = element_handlers.find(reinterpret_cast<const void *>(h));
  return it != element_handlers.end() ? it->second : "?";
}

// Walks the element tables depth first and renders them as an indented list, gathering totals on
// the way. All results build up in the members, so each comparison needs a fresh object: a second
// walk with the same one would find the child tables already seen and append shortened text to the
// first result.
struct printer {
  // The key is the address of the array, not its contents. Two separate arrays with identical rows
  // are therefore both written out in full, and a "children as under" note proves that the very
  // same table is used in both places.
  std::map<const xml_tag_entry *, std::string> seen;   // child table -> path of first row
  std::string out;
  // Counts rows as printed, so the rows of a shared table count once, at the place where the table
  // is first reached, however many parents point to it.
  int rows = 0;
  // Distinct element names, compared with case. A name such as Outline that occurs in several
  // tables is held once, so this number is well below the row count.
  std::set<std::string> names;

  // Prints one table and, through recursion, each child table not printed before. The path is the
  // location of the parent row below the root element, and the depth sets the indentation. The
  // table pointer must not be null, because the first row is read at once; the recursive call is
  // made only for child tables that exist and have at least one row.
  void table(const xml_tag_entry *t, const std::string &path, int depth) {
    // A table has no stored length. It ends at the first row whose name is null, and the attribute
    // lists further down follow the same convention. A table without that closing row would be
    // read past its end.
    for (const xml_tag_entry *r = t; r->name; r++) {
      rows++;
      names.insert(r->name);
      // This is a non-fatal check, so a bad row is reported by name and the walk still produces
      // the full text for the comparison that follows.
      EXPECT_EQ(r->reserved, 0) << r->name;
      // No slash is put in front when the path is empty, which is the case for the root row and
      // for the rows directly below it. Content is therefore "Content", and its child
      // DictionaryStandard becomes "Content/DictionaryStandard".
      std::string row_path = path.empty() ? r->name : path + "/" + r->name;
      // Two spaces per level, so a row at depth 3 starts after six spaces. The round brackets
      // matter: with braces the two arguments would be taken as a list of characters instead of a
      // count and a fill character.
      std::string line(depth * 2, ' ');
      line += "- `" + std::string(r->name) + "`";
      // Holds the attributes, the start handler and the end handler, in that order and only as far
      // as the row has them. It is built apart from the line because the separator after the
      // element name depends on whether there is anything in it.
      std::string parts;
      // Puts "; " between the parts but not before the first, so a row with just an end handler
      // doesn't begin with a stray separator.
      auto add = [&](const std::string &p) { parts += (parts.empty() ? "" : "; ") + p; };
      // A null attribute pointer and a list holding nothing but its closing entry print alike, as
      // no attribute text at all. The expected tree can't tell them apart.
      if (r->attributes) {
        std::string attrs;
        // Attributes appear in table order, so swapping two entries in a table changes the text
        // and fails the test even if their handlers stay the same. Reaching the end of this list
        // may have called several slot handlers, each of which clears the shared buffer around its
        // probe.
        for (const xml_attr_entry *a = r->attributes; a->name; a++)
          attrs += (attrs.empty() ? "" : ", ") + attr_text(a);
        if (!attrs.empty()) add(attrs);
      }
      // Start and end handlers are named and not run, so the walk doesn't depend on parser state
      // that these handlers might expect.
      if (r->start) add("start `" + handler_name(r->start) + "`");
      if (r->end) add("end `" + handler_name(r->end) + "`");
      // Expansion is decided here but carried out only after the row's own line has been written,
      // so that a parent stands above its children in the output.
      bool expand = false;
      std::string tail;
      // Three outcomes are kept apart. A null child pointer adds nothing to the line, as for
      // FunctionMode. A child table that holds only its closing row adds "no child elements", as
      // for LandPattern. A table with rows is either referred to by the path where it was first
      // printed or marked for expansion.
      if (r->children) {
        // The test for an empty table comes before the search among seen tables, so an empty table
        // is never recorded and each row that points to one says so directly, without a reference
        // to another place.
        if (!r->children->name) tail = "no child elements";
        else if (seen.count(r->children)) tail = "children as under " + seen[r->children];
        else expand = true;
      }
      // A row with nothing to report keeps just its name, without a colon. The tail is added
      // separately with a semicolon, which is why the nested UserSpecial row reads "`UserSpecial`;
      // children as under" and so on, with no colon in between.
      line += parts.empty() ? "" : ": " + parts;
      if (!tail.empty()) line += "; " + tail;
      // One line with one newline is added per row. The number of lines in the output therefore
      // equals the row count that the test checks on its own.
      out += line + "\n";
      // The table has to be recorded before the recursion starts, not after it. UserSpecial
      // contains a row UserSpecial that points back to the same table; since its path is already
      // stored, that inner row becomes a reference. If the entry were made only after the
      // recursive call returned, the walk would never end.
      if (expand) {
        // Paths are written below the root element.
        seen[r->children] = depth == 0 ? std::string() : row_path;
        // Below the root row an empty path is passed on, so "IPC-2581" is left out of every path,
        // while the depth still grows by one and keeps the indentation right.
        table(r->children, depth == 0 ? std::string() : row_path, depth + 1);
      }
    }
  }
};

// The expected text is compared byte for byte, so spaces, order and the final newline all count.
// It starts directly after the opening bracket, because the output has no leading newline, and
// closes on a line of its own, because the output ends with one. A shared table is spelled out
// where the depth-first walk meets it first. Moving a row in front of that place moves the
// expansion too and changes the references to it elsewhere. A row added to a shared table adds one
// line here, not one for each parent.
const char *const expected_tree = R"TREE(- `IPC-2581`: revision→`slot1`; start `i2581_start_root`
  - `Content`
    - `FunctionMode`
    - `StepRef`
    - `layerRef`
    - `BomRef`
    - `AvlRef`
    - `DictionaryStandard`: units→`i2581_attr_units`
      - `EntryStandard`: id→`slot1`; start `i2581_start_entry_standard`; end `i2581_end_entry_standard`
        - `Butterfly`: shape→`slot2`, diameter→`slot3`, side→`slot4`; start `i2581_start_butterfly`
          - `Xform`: xOffset→`x`, yOffset→`y`, rotation→`slot1`, mirror→`slot2`, scale→`slot3`; start `i2581_start_shape_xform`; end `i2581_end_shape_xform`
          - `LineDesc`: lineEnd→`slot1`, lineWidth→`slot2`, lineProperty (ignored); start `i2581_start_line_desc`
          - `LineDescRef`: id→`slot1`; start `i2581_start_line_desc_ref`
          - `FillDesc`: fillProperty (ignored), lineWidth (ignored), pitch1 (ignored), pitch2 (ignored), angle1 (ignored), angle2 (ignored)
          - `FillDescRef`: id→`slot1`
        - `Circle`: diameter→`slot2`; start `i2581_start_circle`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
        - `Diamond`: width→`slot2`, height→`slot3`; start `i2581_start_diamond`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
        - `Donut`: shape→`slot2`, outerDiameter→`slot3`, innerDiameter→`slot4`; start `i2581_start_donut`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
        - `Ellipse`: width→`slot2`, height→`slot3`; start `i2581_start_ellipse`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
        - `Hexagon`: length→`slot2`; start `i2581_start_hexagon`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
        - `Moire`: diameter→`slot2`, ringWidth→`slot3`, ringGap→`slot4`, ringNumber→`slot5`, lineWidth→`slot6`, lineLength→`slot7`, lineAngle→`slot8`; start `i2581_start_moire`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
        - `Octagon`: length→`slot2`; start `i2581_start_octagon`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
        - `Oval`: width→`slot2`, height→`slot3`; start `i2581_start_oval`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
        - `RectCenter`: width→`slot2`, height→`slot3`; start `i2581_start_rect_center`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
        - `RectCham`: width→`slot2`, height→`slot3`, chamfer→`slot4`, upperRight→`slot5`, upperLeft→`slot6`, lowerLeft→`slot7`, lowerRight→`slot8`; start `i2581_start_rect_cham`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
        - `RectCorner`: lowerLeftX→`slot2`, lowerLeftY→`slot3`, upperRightX→`slot4`, upperRightY→`slot5`; start `i2581_start_rect_corner`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
        - `RectRound`: width→`slot2`, height→`slot3`, radius→`slot4`, upperRight→`slot5`, upperLeft→`slot6`, lowerLeft→`slot7`, lowerRight→`slot8`; start `i2581_start_rect_round`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
        - `Thermal`: shape→`slot2`, outerDiameter→`slot3`, innerDiameter→`slot4`, spokeCount→`slot5`, gap→`slot6`, spokeStartAngle→`slot7`, spokeWidth→`slot8`; start `i2581_start_thermal`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
        - `Triangle`: base→`slot2`, height→`slot3`; start `i2581_start_triangle`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
        - `Contour`: start `i2581_start_contour`; end `i2581_end_entry_contour`
          - `Polygon`: end `i2581_close_polygon`
            - `PolyStepSegment`: x→`x`, y→`y`; start `i2581_start_poly_segment`
            - `PolyStepCurve`: clockwise→`clockwise`, x→`x`, y→`y`, centerX→`end_x`, centerY→`end_y`; start `i2581_start_poly_curve`
            - `PolyBegin`: x→`x`, y→`y`; start `i2581_start_poly_begin`
            - `Xform`: xOffset→`x`, yOffset→`y`, rotation→`slot1`, mirror→`slot2`, scale→`slot3`; start `i2581_start_shape_xform`; end `i2581_end_shape_xform`
            - `LineDesc`: lineEnd→`slot1`, lineWidth→`slot2`, lineProperty (ignored); start `i2581_start_line_desc`
            - `LineDescRef`: id→`slot1`; start `i2581_start_line_desc_ref`
            - `FillDesc`: fillProperty (ignored), lineWidth (ignored), pitch1 (ignored), pitch2 (ignored), angle1 (ignored), angle2 (ignored)
            - `FillDescRef`: id→`slot1`
          - `Cutout`: start `i2581_start_cutout`; end `i2581_end_cutout`; children as under Content/DictionaryStandard/EntryStandard/Contour/Polygon
    - `DictionaryUser`: units→`i2581_attr_units`
      - `EntryUser`: id→`slot1`; start `i2581_start_entry_user`
        - `Arc`: clockwise→`clockwise`, startX→`x`, startY→`y`, endX→`end_x`, endY→`end_y`, centerX→`center_x`, centerY→`center_y`; start `i2581_start_arc`; end `i2581_end_arc`
          - `LineDesc`: lineEnd→`slot1`, lineWidth→`slot2`, lineProperty (ignored); start `i2581_start_line_desc`
          - `LineDescRef`: id→`slot1`; start `i2581_start_line_desc_ref`
        - `Line`: startX→`x`, startY→`y`, endX→`end_x`, endY→`end_y`; start `i2581_start_line`; end `i2581_end_line`; children as under Content/DictionaryUser/EntryUser/Arc
        - `Outline`: end `i2581_end_outline`
          - `Polygon`: start `i2581_start_polygon`; children as under Content/DictionaryStandard/EntryStandard/Contour/Polygon
          - `LineDesc`: lineEnd→`slot1`, lineWidth→`slot2`, lineProperty (ignored); start `i2581_start_line_desc`
          - `LineDescRef`: id→`slot1`; start `i2581_start_line_desc_ref`
          - `FillDesc`: fillProperty (ignored), lineWidth (ignored), pitch1 (ignored), pitch2 (ignored), angle1 (ignored), angle2 (ignored)
          - `FillDescRef`: id→`slot1`
        - `Polyline`: start `i2581_start_polygon`; end `i2581_end_outline`
          - `PolyStepSegment`: x→`x`, y→`y`; start `i2581_start_poly_segment`
          - `PolyStepCurve`: clockwise→`clockwise`, x→`x`, y→`y`, centerX→`end_x`, centerY→`end_y`; start `i2581_start_poly_curve`
          - `PolyBegin`: x→`x`, y→`y`; start `i2581_start_poly_begin`
          - `LineDesc`: lineEnd→`slot1`, lineWidth→`slot2`, lineProperty (ignored); start `i2581_start_line_desc`
          - `LineDescRef`: id→`slot1`; start `i2581_start_line_desc_ref`
          - `FillDesc`: fillProperty (ignored), lineWidth (ignored), pitch1 (ignored), pitch2 (ignored), angle1 (ignored), angle2 (ignored)
          - `FillDescRef`: id→`slot1`
        - `Text`: textString→`text`, fontSize→`slot2`
          - `Xform`: xOffset→`x`, yOffset→`y`, rotation→`slot1`, mirror→`slot2`, scale→`slot3`; end `i2581_end_xform`
          - `Boundingbox`: lowerLeftX→`slot2`, lowerLeftY→`slot3`, upperRightX→`slot4`, upperRightY→`slot5`
          - `FontRef`: id→`slot1`
        - `UserSpecial`
          - `Xform`: xOffset→`x`, yOffset→`y`, rotation→`slot1`, mirror→`slot2`, scale→`slot3`; end `i2581_end_xform`
          - `Location`: x→`x`, y→`y`; start `i2581_start_pad_location`
          - `Line`: startX→`x`, startY→`y`, endX→`end_x`, endY→`end_y`; start `i2581_start_line`; end `i2581_end_line`; children as under Content/DictionaryUser/EntryUser/Arc
          - `Arc`: clockwise→`clockwise`, startX→`x`, startY→`y`, endX→`end_x`, endY→`end_y`, centerX→`center_x`, centerY→`center_y`; start `i2581_start_arc`; end `i2581_end_arc`; children as under Content/DictionaryUser/EntryUser/Arc
          - `Outline`: end `i2581_end_outline`; children as under Content/DictionaryUser/EntryUser/Outline
          - `Polyline`: start `i2581_start_polygon`; end `i2581_end_outline`; children as under Content/DictionaryUser/EntryUser/Polyline
          - `Contour`: start `i2581_start_contour`; end `i2581_end_user_contour`; children as under Content/DictionaryStandard/EntryStandard/Contour
          - `UserSpecial`; children as under Content/DictionaryUser/EntryUser/UserSpecial
          - `Butterfly`: shape→`slot2`, diameter→`slot3`, side→`slot4`; start `i2581_start_butterfly`; end `i2581_end_feature_primitive`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
          - `Circle`: diameter→`slot2`; start `i2581_start_circle`; end `i2581_end_feature_primitive`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
          - `Diamond`: width→`slot2`, height→`slot3`; start `i2581_start_diamond`; end `i2581_end_feature_primitive`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
          - `Donut`: shape→`slot2`, outerDiameter→`slot3`, innerDiameter→`slot4`; start `i2581_start_donut`; end `i2581_end_feature_primitive`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
          - `Ellipse`: width→`slot2`, height→`slot3`; start `i2581_start_ellipse`; end `i2581_end_feature_primitive`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
          - `Hexagon`: length→`slot2`; start `i2581_start_hexagon`; end `i2581_end_feature_primitive`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
          - `Moire`: diameter→`slot2`, ringWidth→`slot3`, ringGap→`slot4`, ringNumber→`slot5`, lineWidth→`slot6`, lineLength→`slot7`, lineAngle→`slot8`; start `i2581_start_moire`; end `i2581_end_feature_primitive`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
          - `Octagon`: length→`slot2`; start `i2581_start_octagon`; end `i2581_end_feature_primitive`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
          - `Oval`: width→`slot2`, height→`slot3`; start `i2581_start_oval`; end `i2581_end_feature_primitive`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
          - `RectCenter`: width→`slot2`, height→`slot3`; start `i2581_start_rect_center`; end `i2581_end_feature_primitive`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
          - `RectCham`: width→`slot2`, height→`slot3`, chamfer→`slot4`, upperRight→`slot5`, upperLeft→`slot6`, lowerLeft→`slot7`, lowerRight→`slot8`; start `i2581_start_rect_cham`; end `i2581_end_feature_primitive`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
          - `RectCorner`: lowerLeftX→`slot2`, lowerLeftY→`slot3`, upperRightX→`slot4`, upperRightY→`slot5`; start `i2581_start_rect_corner`; end `i2581_end_feature_primitive`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
          - `RectRound`: width→`slot2`, height→`slot3`, radius→`slot4`, upperRight→`slot5`, upperLeft→`slot6`, lowerLeft→`slot7`, lowerRight→`slot8`; start `i2581_start_rect_round`; end `i2581_end_feature_primitive`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
          - `Thermal`: shape→`slot2`, outerDiameter→`slot3`, innerDiameter→`slot4`, spokeCount→`slot5`, gap→`slot6`, spokeStartAngle→`slot7`, spokeWidth→`slot8`; start `i2581_start_thermal`; end `i2581_end_feature_primitive`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
          - `Triangle`: base→`slot2`, height→`slot3`; start `i2581_start_triangle`; end `i2581_end_feature_primitive`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
          - `StandardPrimitiveRef`: id→`slot1`; start `i2581_start_std_ref`; end `i2581_end_feature_std_ref`
          - `UserPrimitiveRef`: id→`slot1`; start `i2581_start_user_ref`; end `i2581_end_feature_user_ref`
          - `Text`: textString→`text`, fontSize→`slot2`; children as under Content/DictionaryUser/EntryUser/Text
    - `DictionaryFont`
    - `DictionaryLineDesc`: units→`i2581_attr_units`
      - `EntryLineDesc`: id→`slot1`; start `i2581_start_entry_line_desc`; end `i2581_end_entry_line_desc`
        - `LineDesc`: lineEnd→`slot1`, lineWidth→`slot2`, lineProperty (ignored); start `i2581_start_line_desc`
    - `DictionaryFillDesc`: units→`i2581_attr_units`
      - `EntryFillDesc`: id→`slot1`
        - `FillDesc`: fillProperty (ignored), lineWidth (ignored), pitch1 (ignored), pitch2 (ignored), angle1 (ignored), angle2 (ignored)
          - `Color`: r (ignored), g (ignored), b (ignored)
          - `ColorRef`: id→`slot1`
        - `FillDescRef`: id→`slot1`
    - `DictionaryColor`
      - `EntryColor`: id→`slot1`; children as under Content/DictionaryFillDesc/EntryFillDesc/FillDesc
    - `DictionaryFirmware`
  - `LogisticHeader`
  - `HistoryRecord`
  - `Bom`: name→`name`; start `i2581_start_bom`
    - `BomHeader`: stepListRef→`slot1`, StepRef→`slot1`, revision→`slot2`, affecting→`slot3`, assembly→`slot4`; end `i2581_end_bom_header`
      - `StepRef`: name→`slot1`
    - `BomItem`: OEMDesignNumberRef→`slot1`, quantity→`slot2`, internalPartNumber→`slot3`, description→`slot4`, packageRef→`slot5`; start `i2581_start_bom_item`; end `i2581_end_bom_item`
      - `refDes`: packageRef→`slot5`, name→`slot6`, populate→`slot7`; start `i2581_start_refdes`
      - `Characteristics`
        - `Textual`: textualCharacteristicName→`slot8`, textualCharacteristicValue→`slot9`; start `i2581_start_bom_textual`
  - `Ecad`: name→`name`
    - `CadHeader`: units→`i2581_attr_units`; start `i2581_start_cadheader`
      - `SurfaceFinish`
    - `CadData`: start `i2581_start_caddata`
      - `LayerDesc`
        - `Layer`: name→`i2581_attr_layer_name`, layerFunction→`i2581_attr_layer_function`, side→`i2581_attr_layer_side`, polarity→`i2581_attr_layer_polarity`; start `i2581_start_layer`; end `i2581_end_layer`
          - `Span`: fromLayer→`i2581_attr_span_from`, toLayer→`i2581_attr_span_to`
          - `DrillTool`: id (ignored), type (ignored), tolPlus (ignored), tolMinus (ignored), bitUnit (ignored), finishSize (ignored), drillSize (ignored)
          - `SpecRef`: id→`slot1`
        - `Stackup`: overallThickness (ignored), tolPlus (ignored), tolMinus (ignored), whereMeasured (ignored)
          - `StackupGroup`: name→`name`, thickness (ignored), tolPlus (ignored), tolMinus (ignored)
            - `StackupLayer`: layerOrGroupRef→`name`, materialType (ignored), thickness (ignored); start `i2581_start_stackup_layer`
          - `StackupImpedance`: value (ignored), type (ignored), tolPlus (ignored), tolMinus (ignored), introduction (ignored)
            - `Xform`: xOffset→`x`, yOffset→`y`, rotation→`slot1`, mirror→`slot2`, scale→`slot3`; end `i2581_end_xform`
            - `Location`: x→`x`, y→`y`
            - `Polyline`; children as under Content/DictionaryStandard/EntryStandard/Contour/Polygon
            - `Contour`; children as under Content/DictionaryStandard/EntryStandard/Contour
      - `Layer`: name→`i2581_attr_layer_name`, layerFunction→`i2581_attr_layer_function`, side→`i2581_attr_layer_side`, polarity→`i2581_attr_layer_polarity`; start `i2581_start_layer`; end `i2581_end_layer`; children as under Ecad/CadData/LayerDesc/Layer
      - `Stackup`: overallThickness (ignored), tolPlus (ignored), tolMinus (ignored), whereMeasured (ignored); children as under Ecad/CadData/LayerDesc/Stackup
      - `Step`: name→`name`; start `i2581_start_step`; end `i2581_end_step`
        - `Datum`: x→`x`, y→`y`; start `i2581_start_datum`
        - `Profile`: start `i2581_start_profile`; end `i2581_end_profile`; children as under Content/DictionaryStandard/EntryStandard/Contour
        - `Package`: name→`name`, type (ignored), pinOne (ignored), height (ignored); start `i2581_start_package`; end `i2581_end_package`
          - `Outline`: end `i2581_end_package_outline`; children as under Content/DictionaryUser/EntryUser/Outline
          - `LandPattern`; no child elements
          - `SilkScreen`
            - `Outline`; children as under Content/DictionaryUser/EntryUser/Outline
            - `Text`: textString→`text`, fontSize→`slot2`; children as under Content/DictionaryUser/EntryUser/Text
            - `Target`
          - `AssemblyDrawing`
          - `Pin`: name→`name`, type→`slot1`, mountType→`slot2`, electricalType→`slot3`, number→`slot4`; start `i2581_start_pin`; end `i2581_end_pin`
            - `Xform`: xOffset→`x`, yOffset→`y`, rotation→`slot1`, mirror→`slot2`, scale→`slot3`; end `i2581_end_xform`
            - `Location`: x→`x`, y→`y`; start `i2581_start_pin_location`
            - `Outline`: start `i2581_start_pin_outline`; end `i2581_close_polygon`; children as under Content/DictionaryUser/EntryUser/Outline
            - `StandardPrimitiveRef`: id→`slot1`; start `i2581_start_pin_primitive_ref`
            - `Contour`: start `i2581_start_pin_contour`; end `i2581_end_pin_contour`; children as under Content/DictionaryStandard/EntryStandard/Contour
            - `Butterfly`: shape→`slot2`, diameter→`slot3`, side→`slot4`; start `i2581_start_butterfly`; end `i2581_end_pin_primitive`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
            - `Circle`: diameter→`slot2`; start `i2581_start_circle`; end `i2581_end_pin_primitive`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
            - `Diamond`: width→`slot2`, height→`slot3`; start `i2581_start_diamond`; end `i2581_end_pin_primitive`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
            - `Donut`: shape→`slot2`, outerDiameter→`slot3`, innerDiameter→`slot4`; start `i2581_start_donut`; end `i2581_end_pin_primitive`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
            - `Ellipse`: width→`slot2`, height→`slot3`; start `i2581_start_ellipse`; end `i2581_end_pin_primitive`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
            - `Hexagon`: length→`slot2`; start `i2581_start_hexagon`; end `i2581_end_pin_primitive`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
            - `Moire`: diameter→`slot2`, ringWidth→`slot3`, ringGap→`slot4`, ringNumber→`slot5`, lineWidth→`slot6`, lineLength→`slot7`, lineAngle→`slot8`; start `i2581_start_moire`; end `i2581_end_pin_primitive`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
            - `Octagon`: length→`slot2`; start `i2581_start_octagon`; end `i2581_end_pin_primitive`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
            - `Oval`: width→`slot2`, height→`slot3`; start `i2581_start_oval`; end `i2581_end_pin_primitive`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
            - `RectCenter`: width→`slot2`, height→`slot3`; start `i2581_start_rect_center`; end `i2581_end_pin_primitive`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
            - `RectCham`: width→`slot2`, height→`slot3`, chamfer→`slot4`, upperRight→`slot5`, upperLeft→`slot6`, lowerLeft→`slot7`, lowerRight→`slot8`; start `i2581_start_rect_cham`; end `i2581_end_pin_primitive`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
            - `RectCorner`: lowerLeftX→`slot2`, lowerLeftY→`slot3`, upperRightX→`slot4`, upperRightY→`slot5`; start `i2581_start_rect_corner`; end `i2581_end_pin_primitive`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
            - `RectRound`: width→`slot2`, height→`slot3`, radius→`slot4`, upperRight→`slot5`, upperLeft→`slot6`, lowerLeft→`slot7`, lowerRight→`slot8`; start `i2581_start_rect_round`; end `i2581_end_pin_primitive`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
            - `Thermal`: shape→`slot2`, outerDiameter→`slot3`, innerDiameter→`slot4`, spokeCount→`slot5`, gap→`slot6`, spokeStartAngle→`slot7`, spokeWidth→`slot8`; start `i2581_start_thermal`; end `i2581_end_pin_primitive`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
            - `Triangle`: base→`slot2`, height→`slot3`; start `i2581_start_triangle`; end `i2581_end_pin_primitive`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
          - `OtherSideView`
            - `Outline`: end `i2581_end_other_side_outline`; children as under Content/DictionaryUser/EntryUser/Outline
        - `StepRepeat`: StepRef→`slot1`, x→`x`, y→`y`, nx→`slot2`, ny→`slot3`, dx→`slot4`, dy→`slot5`, angle→`slot6`, mirror→`slot7`; start `i2581_start_step_repeat`
        - `Component`: refDes→`name`, packageRef→`slot1`, part→`slot2`, layerRef→`slot3`, mountType→`slot4`, height→`slot5`, weight→`slot6`, standoff→`slot7`; start `i2581_start_component`; end `i2581_end_component`
          - `Xform`: xOffset→`x`, yOffset→`y`, rotation→`slot1`, mirror→`slot2`, scale→`slot3`; start `i2581_start_xform`; end `i2581_end_xform`
          - `Location`: x→`x`, y→`y`; start `i2581_start_comp_location`
          - `NonstandardAttribute`: name→`slot8`, type→`slot10`, value→`slot9`; start `i2581_start_comp_attr`
        - `RdkPackage`: name→`name`, type (ignored), pinOne (ignored), height (ignored)
          - `Outline`; children as under Content/DictionaryUser/EntryUser/Outline
          - `Pin`: name→`name`, type→`slot1`, mountType→`slot2`, electricalType→`slot3`, number→`slot4`; children as under Ecad/CadData/Step/Package/Pin
        - `RdkComponent`: componentRef (ignored), bomItemRef (ignored), RdkPackageRef (ignored)
          - `CadVmpn`: CadMpn (ignored), cadAvlVendor (ignored), cadRdkMpn (ignored), cadRdkVendor (ignored), qualify (ignored), chosen (ignored)
        - `LogicalNet`: name→`name`, netClass (ignored); start `i2581_start_logical_net`
          - `LogicalNetPin`: componentRef→`slot1`, Pin→`slot2`, title (ignored); start `i2581_start_logical_net_pin`
          - `PinRef`: componentRef→`slot1`, Pin→`slot2`, title (ignored); start `i2581_start_logical_net_pin`
        - `PhyNetGroup`: name (ignored), optimized (ignored)
          - `PhyNet`: name→`name`; start `i2581_start_phy_net`
            - `PhyNetPoint`: x→`x`, y→`y`, layerRef→`slot1`, secondaryLayerRef (ignored), netNode→`slot2`, exposure→`slot3`, layerIndex→`slot4`, comment→`text`, via→`slot5`, fiducial→`slot6`, test→`slot7`, staggerX→`end_x`, staggerY→`end_y`, staggerRadius→`slot8`; start `i2581_start_phy_net_point`
              - `StandardPrimitiveRef`: id→`slot1`; start `i2581_start_std_ref`
              - `Xform`: xOffset→`x`, yOffset→`y`, rotation→`slot1`, mirror→`slot2`, scale→`slot3`; start `i2581_start_shape_xform`; end `i2581_end_shape_xform`
              - `UserPrimitiveRef`: id→`slot1`; start `i2581_start_user_ref`
              - `Butterfly`: shape→`slot2`, diameter→`slot3`, side→`slot4`; start `i2581_start_butterfly`; end `i2581_end_primitive_ref`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
              - `Circle`: diameter→`slot2`; start `i2581_start_circle`; end `i2581_end_primitive_ref`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
              - `Diamond`: width→`slot2`, height→`slot3`; start `i2581_start_diamond`; end `i2581_end_primitive_ref`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
              - `Donut`: shape→`slot2`, outerDiameter→`slot3`, innerDiameter→`slot4`; start `i2581_start_donut`; end `i2581_end_primitive_ref`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
              - `Ellipse`: width→`slot2`, height→`slot3`; start `i2581_start_ellipse`; end `i2581_end_primitive_ref`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
              - `Hexagon`: length→`slot2`; start `i2581_start_hexagon`; end `i2581_end_primitive_ref`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
              - `Moire`: diameter→`slot2`, ringWidth→`slot3`, ringGap→`slot4`, ringNumber→`slot5`, lineWidth→`slot6`, lineLength→`slot7`, lineAngle→`slot8`; start `i2581_start_moire`; end `i2581_end_primitive_ref`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
              - `Octagon`: length→`slot2`; start `i2581_start_octagon`; end `i2581_end_primitive_ref`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
              - `Oval`: width→`slot2`, height→`slot3`; start `i2581_start_oval`; end `i2581_end_primitive_ref`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
              - `RectCenter`: width→`slot2`, height→`slot3`; start `i2581_start_rect_center`; end `i2581_end_primitive_ref`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
              - `RectCham`: width→`slot2`, height→`slot3`, chamfer→`slot4`, upperRight→`slot5`, upperLeft→`slot6`, lowerLeft→`slot7`, lowerRight→`slot8`; start `i2581_start_rect_cham`; end `i2581_end_primitive_ref`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
              - `RectCorner`: lowerLeftX→`slot2`, lowerLeftY→`slot3`, upperRightX→`slot4`, upperRightY→`slot5`; start `i2581_start_rect_corner`; end `i2581_end_primitive_ref`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
              - `RectRound`: width→`slot2`, height→`slot3`, radius→`slot4`, upperRight→`slot5`, upperLeft→`slot6`, lowerLeft→`slot7`, lowerRight→`slot8`; start `i2581_start_rect_round`; end `i2581_end_primitive_ref`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
              - `Thermal`: shape→`slot2`, outerDiameter→`slot3`, innerDiameter→`slot4`, spokeCount→`slot5`, gap→`slot6`, spokeStartAngle→`slot7`, spokeWidth→`slot8`; start `i2581_start_thermal`; end `i2581_end_primitive_ref`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
              - `Triangle`: base→`slot2`, height→`slot3`; start `i2581_start_triangle`; end `i2581_end_primitive_ref`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
        - `LayerFeature`: layerRef→`name`; start `i2581_start_layer_feature`
          - `Set`: net→`i2581_attr_net`, polarity→`i2581_attr_set_polarity`, padUsage→`i2581_attr_pad_usage`, testPoint (ignored), geometry→`i2581_attr_geometry`, plate (ignored), toolIdRef (ignored), componentRef→`i2581_attr_set_component`; start `i2581_start_set`; end `i2581_end_set`
            - `Attribute`
            - `Pad`: Pin→`i2581_attr_pad_pin`, padstackDefRef (ignored); start `i2581_start_pad`; end `i2581_add_pad`
              - `PinRef`: Pin→`slot1`, componentRef→`slot2`; start `i2581_start_pad_pinref`
              - `Xform`: xOffset→`x`, yOffset→`y`, rotation→`slot1`, mirror→`slot2`, scale→`slot3`; start `i2581_start_xform`; end `i2581_end_xform`
              - `Location`: x→`x`, y→`y`; start `i2581_start_pad_location`
              - `StandardPrimitiveRef`: id→`slot1`; start `i2581_start_std_ref`
              - `UserPrimitiveRef`: id→`slot1`; start `i2581_start_user_ref`
              - `Butterfly`: shape→`slot2`, diameter→`slot3`, side→`slot4`; start `i2581_start_butterfly`; end `i2581_end_primitive_ref`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
              - `Circle`: diameter→`slot2`; start `i2581_start_circle`; end `i2581_end_primitive_ref`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
              - `Diamond`: width→`slot2`, height→`slot3`; start `i2581_start_diamond`; end `i2581_end_primitive_ref`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
              - `Donut`: shape→`slot2`, outerDiameter→`slot3`, innerDiameter→`slot4`; start `i2581_start_donut`; end `i2581_end_primitive_ref`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
              - `Ellipse`: width→`slot2`, height→`slot3`; start `i2581_start_ellipse`; end `i2581_end_primitive_ref`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
              - `Hexagon`: length→`slot2`; start `i2581_start_hexagon`; end `i2581_end_primitive_ref`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
              - `Moire`: diameter→`slot2`, ringWidth→`slot3`, ringGap→`slot4`, ringNumber→`slot5`, lineWidth→`slot6`, lineLength→`slot7`, lineAngle→`slot8`; start `i2581_start_moire`; end `i2581_end_primitive_ref`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
              - `Octagon`: length→`slot2`; start `i2581_start_octagon`; end `i2581_end_primitive_ref`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
              - `Oval`: width→`slot2`, height→`slot3`; start `i2581_start_oval`; end `i2581_end_primitive_ref`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
              - `RectCenter`: width→`slot2`, height→`slot3`; start `i2581_start_rect_center`; end `i2581_end_primitive_ref`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
              - `RectCham`: width→`slot2`, height→`slot3`, chamfer→`slot4`, upperRight→`slot5`, upperLeft→`slot6`, lowerLeft→`slot7`, lowerRight→`slot8`; start `i2581_start_rect_cham`; end `i2581_end_primitive_ref`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
              - `RectCorner`: lowerLeftX→`slot2`, lowerLeftY→`slot3`, upperRightX→`slot4`, upperRightY→`slot5`; start `i2581_start_rect_corner`; end `i2581_end_primitive_ref`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
              - `RectRound`: width→`slot2`, height→`slot3`, radius→`slot4`, upperRight→`slot5`, upperLeft→`slot6`, lowerLeft→`slot7`, lowerRight→`slot8`; start `i2581_start_rect_round`; end `i2581_end_primitive_ref`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
              - `Thermal`: shape→`slot2`, outerDiameter→`slot3`, innerDiameter→`slot4`, spokeCount→`slot5`, gap→`slot6`, spokeStartAngle→`slot7`, spokeWidth→`slot8`; start `i2581_start_thermal`; end `i2581_end_primitive_ref`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
              - `Triangle`: base→`slot2`, height→`slot3`; start `i2581_start_triangle`; end `i2581_end_primitive_ref`; children as under Content/DictionaryStandard/EntryStandard/Butterfly
            - `fiducial`
            - `GlobalFiducial`: start `i2581_start_pad`; end `i2581_end_global_fiducial`; children as under Ecad/CadData/Step/LayerFeature/Set/Pad
            - `LocalFiducial`: start `i2581_start_pad`; end `i2581_end_local_fiducial`; children as under Ecad/CadData/Step/LayerFeature/Set/Pad
            - `BadBoardMark`: start `i2581_start_pad`; end `i2581_end_bad_board_mark`; children as under Ecad/CadData/Step/LayerFeature/Set/Pad
            - `GoodPanelMark`: start `i2581_start_pad`; end `i2581_end_good_panel_mark`; children as under Ecad/CadData/Step/LayerFeature/Set/Pad
            - `Hole`: name→`name`, diameter→`slot2`, platingStatus→`slot3`, plusTol→`slot4`, minusTol→`slot5`, x→`x`, y→`y`; start `i2581_start_hole`; end `i2581_end_hole`
              - `SpecRef`: id→`slot1`
            - `Slot`: name→`name`, platingStatus→`slot2`, plusTol→`slot3`, minusTol→`slot4`; start `i2581_start_slot`; end `i2581_end_slot`
              - `Arc`: clockwise→`clockwise`, startX→`x`, startY→`y`, endX→`end_x`, endY→`end_y`, centerX→`center_x`, centerY→`center_y`; start `i2581_start_arc`; end `i2581_end_arc`; children as under Content/DictionaryUser/EntryUser/Arc
              - `Line`: startX→`x`, startY→`y`, endX→`end_x`, endY→`end_y`; start `i2581_start_line`; end `i2581_end_line`; children as under Content/DictionaryUser/EntryUser/Arc
              - `Outline`: end `i2581_end_outline`; children as under Content/DictionaryUser/EntryUser/Outline
              - `Polyline`: start `i2581_start_polygon`; end `i2581_end_outline`; children as under Content/DictionaryUser/EntryUser/Polyline
              - `MaterialCut`: depth (ignored), plusTol (ignored), minusTol (ignored)
              - `MaterialLeft`: thickness (ignored), plusTol (ignored), minusTol (ignored)
            - `SlotCavity`: name→`name`, platingStatus→`slot2`, plusTol→`slot3`, minusTol→`slot4`; start `i2581_start_slot`; end `i2581_end_slot`; children as under Ecad/CadData/Step/LayerFeature/Set/Slot
            - `Features`: start `i2581_start_features`; end `i2581_end_features`; children as under Content/DictionaryUser/EntryUser/UserSpecial
            - `LineDesc`: lineEnd→`slot1`, lineWidth→`slot2`, lineProperty (ignored)
            - `LineDescRef`: id→`slot1`
            - `FillDesc`: fillProperty (ignored), lineWidth (ignored), pitch1 (ignored), pitch2 (ignored), angle1 (ignored), angle2 (ignored)
            - `FillDescRef`: id→`slot1`
            - `ColorRef`: id→`slot1`
            - `NonstandardAttribute`: name→`slot8`, type→`slot10`, value→`slot9`; start `i2581_start_set_attr`
            - `SpecRef`: id→`slot1`
        - `PadStack`: net (ignored)
          - `LayerHole`: name→`name`, diameter→`slot2`, platingStatus→`slot3`, plusTol→`slot4`, minusTol→`slot5`, x→`x`, y→`y`; start `i2581_start_hole`; end `i2581_end_layer_hole`
            - `Span`: fromLayer→`i2581_attr_span_from`, toLayer→`i2581_attr_span_to`
          - `LayerPad`: layerRef→`name`; start `i2581_start_layer_pad`; end `i2581_end_layer_pad`; children as under Ecad/CadData/Step/LayerFeature/Set/Pad
        - `PadStackDef`
      - `stepList`
        - `Step`: name→`name`; start `i2581_start_step`; end `i2581_end_step`; children as under Ecad/CadData/Step
  - `Avl`
)TREE";

// Walks from the root table once and compares the text first, then the two totals. The text
// comparison covers rows, order, handlers and sharing together.
TEST(I2581Tree, EveryRowAsSpecifiedWithSharedTables) {
  printer p;
  p.table(i2581_root_table, "", 0);
  EXPECT_EQ(p.out, expected_tree);
  // Equals the number of lines in the expected tree, the root row included. When a row is added or
  // removed, this number and the tree must change together; the number of distinct names changes
  // only if the name is new or was used nowhere else.
  EXPECT_EQ(p.rows, 255);
  // Names are compared exactly here, so two spellings that differ in case would count as two. The
  // unsigned suffix matches the unsigned type of size() and avoids a comparison of mixed
  // signedness.
  EXPECT_EQ(p.names.size(), 122u);
}

// No two names of one table differ by case alone, since names match without regard to case.
void check_case_unique(const xml_tag_entry *t, std::set<const xml_tag_entry *> &done) {
  // Accepts a null table, which lets the recursive call below pass on the child pointer unchecked.
  // The set of finished tables keeps a shared table from being checked again, and it stops the
  // recursion where a table is its own descendant, as with UserSpecial.
  if (!t || done.count(t)) return;
  // Recorded before the rows are visited, for the sake of that self-reference. Empty tables are
  // recorded too, unlike in the printer, so this set can be larger than the one kept there.
  done.insert(t);
  // The check is limited to rows of one table. Equal names on different levels, or an attribute
  // and a child element with the same name such as StepRef of BomHeader, are not compared with
  // each other.
  for (const xml_tag_entry *r = t; r->name; r++) {
    // Compares each row only with those after it, so each pair is tested once: for rows A, B and C
    // the pairs are A/B, A/C and B/C. Starting at the next row is within bounds, because a named
    // row is followed at least by the closing row, and for the last named row the loop ends at
    // once. Exact duplicates fail as well, since they too compare equal when case is disregarded.
    for (const xml_tag_entry *q = r + 1; q->name; q++)
      EXPECT_NE(strcasecmp(r->name, q->name), 0) << r->name << " / " << q->name;
    if (r->attributes) {
      // Attribute lists get the same pairwise test. They are not entered in the set of finished
      // tables, so a list used by several rows is checked once for each of them. That costs only
      // time, because these lists have no children to descend into.
      for (const xml_attr_entry *a = r->attributes; a->name; a++) {
        for (const xml_attr_entry *b = a + 1; b->name; b++) {
          EXPECT_NE(strcasecmp(a->name, b->name), 0) << r->name << ": " << a->name;
        }
      }
    }
    // Called for every row, leaf or not; a row without children ends at the null test.
    check_case_unique(r->children, done);
  }
}

// Uses the recursive check from the root, with a set that starts empty so that no table is
// skipped.
TEST(I2581Tree, NamesOfOneTableDifferBeyondCase) {
  std::set<const xml_tag_entry *> done;
  check_case_unique(i2581_root_table, done);
  // Guards against a check that passes by looking at almost nothing, for example when the root
  // table lost its link to the children. It is a lower limit and not an exact count, so tables can
  // be added without touching it.
  EXPECT_GT(done.size(), 40u);
}

TEST(I2581Tree, KeywordTableValues) {
  // Values run from 1 to 443, GRAPHIC twice with one value, each keyword its own value.
  std::map<std::string, int> by_word;
  // An ordered set, which drops repeated values and gives the smallest and largest at its two
  // ends. Comparing its size with the number of words shows whether two words share a value.
  std::set<int> values;
  for (const auto &k : i2581_keyword_table) {
    // The lookup has to come before the assignment further down, because the assignment would
    // overwrite the earlier value and hide a conflict between two entries for the same word.
    auto it = by_word.find(k.keyword);
    if (it != by_word.end()) {
      // A repeated word is accepted only if it is GRAPHIC and carries the same value as before.
      // Any other repetition fails here, with the word shown in the message.
      EXPECT_STREQ(k.keyword, "GRAPHIC");
      EXPECT_EQ(it->second, k.value);
    }
    by_word[k.keyword] = k.value;
    values.insert(k.value);
  }
  // The four checks work together. Each word has one value, and there are as many distinct values
  // as words, so no two words share one. With 443 distinct whole numbers between a smallest of 1
  // and a largest of 443, no value in the range is left out. With a gap, say at 312, the largest
  // would have to be 444 or the count would drop to 442.
  EXPECT_EQ(by_word.size(), 443u);
  EXPECT_EQ(values.size(), 443u);
  EXPECT_EQ(*values.begin(), 1);
  EXPECT_EQ(*values.rbegin(), 443);
  // The checks above would still pass if two words had swapped their values, so a sample of words
  // is pinned to exact numbers, including both ends of the range. The three unit words are
  // compared with the constants from the header instead, which ties those constants to the table
  // that the lookup uses.
  struct { const char *word; int value; } fixed[] = {
      {"YES", 1}, {"MILLIMETER", I2581_KW_MILLIMETER}, {"INCH", I2581_KW_INCH},
      {"MICRON", I2581_KW_MICRON}, {"DIELBASE", 310}, {"DIELCORE", 311}, {"DIELADHV", 313},
      {"CONDUCTIVE_ADHESIVE", 320}, {"POWER_GROUND", 321}, {"GLUE", 331},
      {"SILKSCREENCOURTYARD", 332}, {"GRAPHIC", 337}, {"COMPONENT_TOP", 339}, {"PROBE", 340},
      {"PIN", 341}, {"FLATS", 443}};
  // Indexing the map inserts a missing word with the value 0. The numbers written out in the list
  // are all at least 1, so a missing word among them shows up as a mismatch under its own name.
  // The insertion would change the size of the map, which is why this loop comes after the size
  // has been checked.
  for (auto &f : fixed) EXPECT_EQ(by_word[f.word], f.value) << f.word;
}

} // namespace
