// The element tree of the IPC-2581 reader: every element it accepts, where it may
// stand, which attributes go to which slot or handler, and its start and end
// handlers. Static data only; the handlers live in the other tav_i2581 files.
#include "ipc2581/tav_i2581_int.h"

// The tables are passed around as bare pointers without a length, so this row with a null name is
// what marks the end. A table without it would be read past its last row.
#define END_ATTRS {nullptr, nullptr}
// The end row for elements, which also shows the field order: name, attribute table, child table,
// start handler, end handler and a number that is 0 in all rows here. A null handler means that
// nothing is called at that point, and the attributes are still stored.
#define END_TAGS {nullptr, nullptr, nullptr, nullptr, nullptr, 0}
// Lists an attribute as known while its value is dropped. This differs from leaving it out, which
// would make it an attribute the tables do not know.
#define IGN(n) {n, i2581_attr_ignore}

namespace {

// ---- attribute sets used by several elements -----------------------------------------
const xml_attr_entry attrs_A[] = {
    {"clockwise", i2581_attr_clockwise}, {"startX", i2581_attr_x},
    {"startY", i2581_attr_y},            {"endX", i2581_attr_end_x},
    {"endY", i2581_attr_end_y},          {"centerX", i2581_attr_center_x},
    {"centerY", i2581_attr_center_y},    END_ATTRS};
// The end point of a curve step is its x and y, and its start is the point before it. The centre
// therefore goes to the end_x and end_y slots, unlike in attrs_A, where those hold a real end
// point and the centre has slots of its own.
const xml_attr_entry attrs_C[] = {{"clockwise", i2581_attr_clockwise},
                                  {"x", i2581_attr_x},
                                  {"y", i2581_attr_y},
                                  {"centerX", i2581_attr_end_x},
                                  {"centerY", i2581_attr_end_y},
                                  END_ATTRS};
// Fill descriptions are accepted but have no effect: the attributes are ignored here and no
// FillDesc row has a handler.
const xml_attr_entry attrs_F[] = {IGN("fillProperty"), IGN("lineWidth"), IGN("pitch1"),
                                  IGN("pitch2"),       IGN("angle1"),    IGN("angle2"),
                                  END_ATTRS};
// References and dictionary entries alike put their id in slot1, where
// i2581_start_pin_primitive_ref picks it up. The attributes of the standard primitives begin at
// slot2 and so do not overwrite the id of the entry around them.
const xml_attr_entry attrs_I[] = {{"id", i2581_attr_slot1}, END_ATTRS};
// lineEnd shares slot1 with the id of attrs_I, so an element that has an id and a LineDesc child
// must take the id at its own start.
const xml_attr_entry attrs_L[] = {
    {"lineEnd", i2581_attr_slot1}, {"lineWidth", i2581_attr_slot2}, IGN("lineProperty"), END_ATTRS};
// The name slot is shared by many elements, parents and children among them, so a handler has to
// read it at its own start.
const xml_attr_entry attrs_N[] = {{"name", i2581_attr_name}, END_ATTRS};
// Used for locations, the datum and polygon points; their handlers read x and y from the same two
// slots.
const xml_attr_entry attrs_P[] = {{"x", i2581_attr_x}, {"y", i2581_attr_y}, END_ATTRS};
// The two opposite corners, in slot2 to slot5. slot1 stays free for an id, as with the other
// primitives.
const xml_attr_entry attrs_R[] = {{"lowerLeftX", i2581_attr_slot2},
                                  {"lowerLeftY", i2581_attr_slot3},
                                  {"upperRightX", i2581_attr_slot4},
                                  {"upperRightY", i2581_attr_slot5},
                                  END_ATTRS};
// Uses the same start and end slots as attrs_A, without the centre and the direction.
const xml_attr_entry attrs_S[] = {{"startX", i2581_attr_x},
                                  {"startY", i2581_attr_y},
                                  {"endX", i2581_attr_end_x},
                                  {"endY", i2581_attr_end_y},
                                  END_ATTRS};
// Units go to a handler of their own and not to a numbered slot, since they apply to what follows
// inside the dictionary or the CadHeader and not to one element.
const xml_attr_entry attrs_U[] = {{"units", i2581_attr_units}, END_ATTRS};
// slot8 to slot10 lie above the slots that a Component fills, so a NonstandardAttribute child does
// not disturb them. i2581_start_comp_attr reads the name from slot8 and the value from slot9.
const xml_attr_entry attrs_V[] = {
    {"name", i2581_attr_slot8}, {"type", i2581_attr_slot10}, {"value", i2581_attr_slot9}, END_ATTRS};
// rotation, mirror and scale share slot1 to slot3 with the attributes of many parents.
// i2581_start_pin, for example, reads and clears its own slots before an Xform child can write
// there.
const xml_attr_entry attrs_X[] = {{"xOffset", i2581_attr_x},     {"yOffset", i2581_attr_y},
                                  {"rotation", i2581_attr_slot1}, {"mirror", i2581_attr_slot2},
                                  {"scale", i2581_attr_slot3},   END_ATTRS};

// ---- attributes of single elements ---------------------------------------------------
const xml_attr_entry attrs_root[] = {{"revision", i2581_attr_slot1}, END_ATTRS};
// The standard primitives below follow one scheme: their values start at slot2, in an order that
// the start handler of the primitive has to share.
const xml_attr_entry attrs_butterfly[] = {
    {"shape", i2581_attr_slot2}, {"diameter", i2581_attr_slot3}, {"side", i2581_attr_slot4}, END_ATTRS};
// One value, in slot2 like the first value of the other primitives.
const xml_attr_entry attrs_circle[] = {{"diameter", i2581_attr_slot2}, END_ATTRS};
// Shared by Diamond, Ellipse, Oval and RectCenter, so these four start handlers find the width in
// slot2 and the height in slot3.
const xml_attr_entry attrs_width_height[] = {
    {"width", i2581_attr_slot2}, {"height", i2581_attr_slot3}, END_ATTRS};
// The shape and the two diameters sit in the same slots as in attrs_thermal.
const xml_attr_entry attrs_donut[] = {{"shape", i2581_attr_slot2},
                                      {"outerDiameter", i2581_attr_slot3},
                                      {"innerDiameter", i2581_attr_slot4},
                                      END_ATTRS};
// Shared by Hexagon and Octagon.
const xml_attr_entry attrs_length[] = {{"length", i2581_attr_slot2}, END_ATTRS};
// Fills slot2 to slot8, more values than most primitives have. Any addition would reach slot9,
// which attribute values use.
const xml_attr_entry attrs_moire[] = {
    {"diameter", i2581_attr_slot2},   {"ringWidth", i2581_attr_slot3},
    {"ringGap", i2581_attr_slot4},    {"ringNumber", i2581_attr_slot5},
    {"lineWidth", i2581_attr_slot6},  {"lineLength", i2581_attr_slot7},
    {"lineAngle", i2581_attr_slot8},  END_ATTRS};
// The four corner switches are in slot5 to slot8 in the order upper right, upper left, lower left,
// lower right, that is counterclockwise. attrs_rect_round keeps the same places.
const xml_attr_entry attrs_rect_cham[] = {
    {"width", i2581_attr_slot2},      {"height", i2581_attr_slot3},
    {"chamfer", i2581_attr_slot4},    {"upperRight", i2581_attr_slot5},
    {"upperLeft", i2581_attr_slot6},  {"lowerLeft", i2581_attr_slot7},
    {"lowerRight", i2581_attr_slot8}, END_ATTRS};
// Differs from attrs_rect_cham just in slot4, which holds the radius in place of the chamfer.
const xml_attr_entry attrs_rect_round[] = {
    {"width", i2581_attr_slot2},      {"height", i2581_attr_slot3},
    {"radius", i2581_attr_slot4},     {"upperRight", i2581_attr_slot5},
    {"upperLeft", i2581_attr_slot6},  {"lowerLeft", i2581_attr_slot7},
    {"lowerRight", i2581_attr_slot8}, END_ATTRS};
// gap and spokeWidth have separate slots though they mean the same, so the start handler can tell
// which of the two the document gave.
const xml_attr_entry attrs_thermal[] = {
    {"shape", i2581_attr_slot2},         {"outerDiameter", i2581_attr_slot3},
    {"innerDiameter", i2581_attr_slot4}, {"spokeCount", i2581_attr_slot5},
    {"gap", i2581_attr_slot6},           {"spokeStartAngle", i2581_attr_slot7},
    {"spokeWidth", i2581_attr_slot8},    // the later schemas' name of gap
    END_ATTRS};
// Same slots as attrs_width_height, with the base in place of the width.
const xml_attr_entry attrs_triangle[] = {
    {"base", i2581_attr_slot2}, {"height", i2581_attr_slot3}, END_ATTRS};
// The string goes to the text slot, the font size to slot2. Text rows have no handlers, so neither
// value is turned into a feature.
const xml_attr_entry attrs_text[] = {
    {"textString", i2581_attr_text}, {"fontSize", i2581_attr_slot2}, END_ATTRS};
// Colours are accepted and dropped, like the fill descriptions they belong to.
const xml_attr_entry attrs_color[] = {IGN("r"), IGN("g"), IGN("b"), END_ATTRS};
// The step may be named by stepListRef, by StepRef or by a StepRef child, and all three end in
// slot1. The end handler of the header thus has one place to look.
const xml_attr_entry attrs_bom_header[] = {{"stepListRef", i2581_attr_slot1},
                                           {"StepRef", i2581_attr_slot1},
                                           {"revision", i2581_attr_slot2},
                                           {"affecting", i2581_attr_slot3},
                                           {"assembly", i2581_attr_slot4},
                                           END_ATTRS};
// Puts the name in slot1, not in the name slot, so that it lands where the header's own step
// attributes do.
const xml_attr_entry attrs_bom_step_ref[] = {{"name", i2581_attr_slot1}, END_ATTRS};
// slot1 to slot5 belong to the item. Its children use slot5 to slot9, so the first four values are
// still there while the children are read.
const xml_attr_entry attrs_bom_item[] = {{"OEMDesignNumberRef", i2581_attr_slot1},
                                         {"quantity", i2581_attr_slot2},
                                         {"internalPartNumber", i2581_attr_slot3},
                                         {"description", i2581_attr_slot4},
                                         {"packageRef", i2581_attr_slot5},
                                         END_ATTRS};
// packageRef shares slot5 with the item's packageRef, so a refDes can override the package given
// for the whole item. Its own name and populate values go above the item's slots.
const xml_attr_entry attrs_refdes[] = {{"packageRef", i2581_attr_slot5},
                                       {"name", i2581_attr_slot6},
                                       {"populate", i2581_attr_slot7},
                                       END_ATTRS};
// The same two slots as for the name and value of a NonstandardAttribute, clear of those of the
// item and its refDes elements.
const xml_attr_entry attrs_bom_textual[] = {{"textualCharacteristicName", i2581_attr_slot8},
                                           {"textualCharacteristicValue", i2581_attr_slot9},
                                           END_ATTRS};
// Layer attributes have handlers of their own instead of slots. The children of a Layer also work
// through attribute handlers, and i2581_end_layer runs when both are in.
const xml_attr_entry attrs_layer[] = {{"name", i2581_attr_layer_name},
                                      {"layerFunction", i2581_attr_layer_function},
                                      {"side", i2581_attr_layer_side},
                                      {"polarity", i2581_attr_layer_polarity},
                                      END_ATTRS};
// The Span rows have no start or end handler, so these two attribute handlers do all the work of a
// Span, under a Layer as well as under a LayerHole.
const xml_attr_entry attrs_span[] = {
    {"fromLayer", i2581_attr_span_from}, {"toLayer", i2581_attr_span_to}, END_ATTRS};
// Nothing of a DrillTool is kept; i2581_end_step works on the tool tables in the database instead.
const xml_attr_entry attrs_drill_tool[] = {IGN("id"),       IGN("type"),       IGN("tolPlus"),
                                           IGN("tolMinus"), IGN("bitUnit"),    IGN("finishSize"),
                                           IGN("drillSize"), END_ATTRS};
// The thickness data of the stackup are accepted and dropped; what is used of a stackup is the
// order and names of its layers.
const xml_attr_entry attrs_stackup[] = {IGN("overallThickness"), IGN("tolPlus"), IGN("tolMinus"),
                                        IGN("whereMeasured"), END_ATTRS};
// The group name is stored but StackupGroup has no handler, and each StackupLayer below writes its
// own reference to the same slot.
const xml_attr_entry attrs_stackup_group[] = {
    {"name", i2581_attr_name}, IGN("thickness"), IGN("tolPlus"), IGN("tolMinus"), END_ATTRS};
// The reference takes the name slot, where i2581_start_stackup_layer can read it; material and
// thickness are dropped.
const xml_attr_entry attrs_stackup_layer[] = {
    {"layerOrGroupRef", i2581_attr_name}, IGN("materialType"), IGN("thickness"), END_ATTRS};
// All dropped, as the impedance entry adds nothing.
const xml_attr_entry attrs_stackup_impedance[] = {IGN("value"),    IGN("type"),
                                                  IGN("tolPlus"),  IGN("tolMinus"),
                                                  IGN("introduction"), END_ATTRS};
// Of a Package just the name is used; i2581_start_package reads it. RdkPackage shares the list
// without having a handler.
const xml_attr_entry attrs_package[] = {
    {"name", i2581_attr_name}, IGN("type"), IGN("pinOne"), IGN("height"), END_ATTRS};
// The order of the slots is the one that i2581_start_pin relies on: type in slot1, mount type in
// slot2, electrical type in slot3 and number in slot4. Swapping two of them would compare the
// words with the wrong table.
const xml_attr_entry attrs_pin[] = {{"name", i2581_attr_name},
                                    {"type", i2581_attr_slot1},
                                    {"mountType", i2581_attr_slot2},
                                    {"electricalType", i2581_attr_slot3},
                                    {"number", i2581_attr_slot4},
                                    END_ATTRS};
// i2581_start_step_repeat reads these by slot number: the counts in slot2 and slot3, the pitches
// in slot4 and slot5, then angle and mirror. A change here has to be made there too.
const xml_attr_entry attrs_step_repeat[] = {
    {"StepRef", i2581_attr_slot1}, {"x", i2581_attr_x},         {"y", i2581_attr_y},
    {"nx", i2581_attr_slot2},      {"ny", i2581_attr_slot3},    {"dx", i2581_attr_slot4},
    {"dy", i2581_attr_slot5},      {"angle", i2581_attr_slot6}, {"mirror", i2581_attr_slot7},
    END_ATTRS};
// The refDes goes to the name slot and the layer to slot3, from which i2581_start_component works
// out the side. The values end at slot7, which leaves slot8 and up to the NonstandardAttribute
// children.
const xml_attr_entry attrs_component[] = {
    {"refDes", i2581_attr_name},      {"packageRef", i2581_attr_slot1},
    {"part", i2581_attr_slot2},       {"layerRef", i2581_attr_slot3},
    {"mountType", i2581_attr_slot4},  {"height", i2581_attr_slot5},
    {"weight", i2581_attr_slot6},     {"standoff", i2581_attr_slot7},
    END_ATTRS};
// Known but without effect, together with the CadVmpn children below it.
const xml_attr_entry attrs_rdk_component[] = {IGN("componentRef"), IGN("bomItemRef"),
                                              IGN("RdkPackageRef"), END_ATTRS};
// All ignored, so the list serves just to make these attributes acceptable.
const xml_attr_entry attrs_cad_vmpn[] = {IGN("CadMpn"),       IGN("cadAvlVendor"),
                                         IGN("cadRdkMpn"),    IGN("cadRdkVendor"),
                                         IGN("qualify"),      IGN("chosen"),
                                         END_ATTRS};
// The name is read at the start of the net, before its pins are read; the class is dropped.
const xml_attr_entry attrs_logical_net[] = {{"name", i2581_attr_name}, IGN("netClass"), END_ATTRS};
// The component is in slot1 and the pin in slot2, the reverse of attrs_pad_pin_ref. The two lists
// are therefore not interchangeable, although both describe a pin of a component.
const xml_attr_entry attrs_logical_net_pin[] = {
    {"componentRef", i2581_attr_slot1}, {"Pin", i2581_attr_slot2}, IGN("title"), END_ATTRS};
// A group is just a frame around its nets, and neither its name nor its flag is used.
const xml_attr_entry attrs_phy_net_group[] = {IGN("name"), IGN("optimized"), END_ATTRS};
// The widest attribute list here. The stagger offsets borrow the end_x and end_y slots, which a
// point does not need otherwise, and the comment uses the text slot. slot1 holds the layer, and a
// primitive reference below the point writes its id there, so the point's start handler has to
// read it first.
const xml_attr_entry attrs_phy_net_point[] = {
    {"x", i2581_attr_x},              {"y", i2581_attr_y},
    {"layerRef", i2581_attr_slot1},   IGN("secondaryLayerRef"),
    {"netNode", i2581_attr_slot2},    {"exposure", i2581_attr_slot3},
    {"layerIndex", i2581_attr_slot4}, {"comment", i2581_attr_text},
    {"via", i2581_attr_slot5},        {"fiducial", i2581_attr_slot6},
    {"test", i2581_attr_slot7},       {"staggerX", i2581_attr_end_x},
    {"staggerY", i2581_attr_end_y},   {"staggerRadius", i2581_attr_slot8},
    END_ATTRS};
// Used by LayerFeature and LayerPad alike, so both find their layer in the name slot.
const xml_attr_entry attrs_layer_feature[] = {{"layerRef", i2581_attr_name}, END_ATTRS};
// The values that hold for the whole Set go to handlers of their own. Numbered slots would be
// overwritten by the pads, holes and features inside it.
const xml_attr_entry attrs_set[] = {{"net", i2581_attr_net},
                                    {"polarity", i2581_attr_set_polarity},
                                    {"padUsage", i2581_attr_pad_usage},
                                    IGN("testPoint"),
                                    {"geometry", i2581_attr_geometry},
                                    IGN("plate"),
                                    IGN("toolIdRef"),
                                    {"componentRef", i2581_attr_set_component},
                                    END_ATTRS};
// The pin given on the Pad itself has its own handler; a PinRef child takes the other way, through
// i2581_start_pad_pinref.
const xml_attr_entry attrs_pad[] = {{"Pin", i2581_attr_pad_pin}, IGN("padstackDefRef"), END_ATTRS};
// Pin in slot1 and component in slot2, as i2581_start_pad_pinref expects when it joins them to
// component.pin.
const xml_attr_entry attrs_pad_pin_ref[] = {
    {"Pin", i2581_attr_slot1}, {"componentRef", i2581_attr_slot2}, END_ATTRS};
// Shared by Hole and LayerHole, which also share i2581_start_hole. The values start at slot2, with
// the plating status in slot3.
const xml_attr_entry attrs_hole[] = {{"name", i2581_attr_name},
                                     {"diameter", i2581_attr_slot2},
                                     {"platingStatus", i2581_attr_slot3},
                                     {"plusTol", i2581_attr_slot4},
                                     {"minusTol", i2581_attr_slot5},
                                     {"x", i2581_attr_x},
                                     {"y", i2581_attr_y},
                                     END_ATTRS};
// A slot has no diameter, so its plating status and tolerances sit one slot lower than those of a
// hole. A handler written for one list cannot read the other.
const xml_attr_entry attrs_slot[] = {{"name", i2581_attr_name},
                                     {"platingStatus", i2581_attr_slot2},
                                     {"plusTol", i2581_attr_slot3},
                                     {"minusTol", i2581_attr_slot4},
                                     END_ATTRS};
// Depth data are accepted and dropped, here and in the list that follows.
const xml_attr_entry attrs_material_cut[] = {IGN("depth"), IGN("plusTol"), IGN("minusTol"), END_ATTRS};
// Same treatment as the cut: nothing is kept.
const xml_attr_entry attrs_material_left[] = {IGN("thickness"), IGN("plusTol"), IGN("minusTol"),
                                              END_ATTRS};
// The net is ignored on the PadStack, and the element has no handler; the holes and pads below it
// do the work.
const xml_attr_entry attrs_pad_stack[] = {IGN("net"), END_ATTRS};

// ---- child tables ----------------------------------------------------------------------
// Declared first so that shared and cyclic tables can refer to one another.
extern const xml_tag_entry t_ipc2581[], t_content[], t_dict_standard[], t_entry_standard[],
    t_primitive[], t_contour[], t_polygon[], t_dict_user[], t_entry_user[], t_arc[], t_outline[],
    t_polyline[], t_text[], t_user_special[], t_dict_line_desc[], t_entry_line_desc[],
    t_dict_fill_desc[], t_entry_fill_desc[], t_fill_desc[], t_dict_color[], t_bom[],
    t_bom_header[], t_bom_item[], t_bom_characteristics[], t_ecad[], t_cad_header[], t_cad_data[], t_layer_desc[],
    t_layer[], t_stackup[], t_stackup_group[], t_stackup_impedance[], t_step[], t_package[],
    t_other_side_view[],
    t_land_pattern[], t_silk_screen[], t_pin[], t_component[], t_rdk_package[],
    t_rdk_component[], t_logical_net[], t_phy_net_group[], t_phy_net[], t_phy_net_point[],
    t_layer_feature[], t_set[], t_pad[], t_hole[], t_slot[], t_pad_stack[], t_layer_hole[],
    t_step_list[];

// The rows just say what may stand here; the document decides the order. A Bom may thus name a
// step before the Ecad defines it, which is why i2581_find_or_create_step remembers the steps it
// has made.
const xml_tag_entry t_ipc2581[] = {
    {"Content", nullptr, t_content, nullptr, nullptr, 0},
    {"LogisticHeader", nullptr, nullptr, nullptr, nullptr, 0},
    {"HistoryRecord", nullptr, nullptr, nullptr, nullptr, 0},
    {"Bom", attrs_N, t_bom, i2581_start_bom, nullptr, 0},
    {"Ecad", attrs_N, t_ecad, nullptr, nullptr, 0},
    {"Avl", nullptr, nullptr, nullptr, nullptr, 0},
    END_TAGS};

// Each dictionary that holds lengths brings its own units, so the attribute is listed on the
// dictionary and not on Content. The fonts and the firmware have no table and nothing is taken
// from them.
const xml_tag_entry t_content[] = {
    {"FunctionMode", nullptr, nullptr, nullptr, nullptr, 0},
    {"StepRef", nullptr, nullptr, nullptr, nullptr, 0},
    {"layerRef", nullptr, nullptr, nullptr, nullptr, 0},
    {"BomRef", nullptr, nullptr, nullptr, nullptr, 0},
    {"AvlRef", nullptr, nullptr, nullptr, nullptr, 0},
    {"DictionaryStandard", attrs_U, t_dict_standard, nullptr, nullptr, 0},
    {"DictionaryUser", attrs_U, t_dict_user, nullptr, nullptr, 0},
    {"DictionaryFont", nullptr, nullptr, nullptr, nullptr, 0},
    {"DictionaryLineDesc", attrs_U, t_dict_line_desc, nullptr, nullptr, 0},
    {"DictionaryFillDesc", attrs_U, t_dict_fill_desc, nullptr, nullptr, 0},
    {"DictionaryColor", nullptr, t_dict_color, nullptr, nullptr, 0},
    {"DictionaryFirmware", nullptr, nullptr, nullptr, nullptr, 0},
    END_TAGS};

// ---- standard dictionary ------------------------------------------------------------------
const xml_tag_entry t_dict_standard[] = {
    {"EntryStandard", attrs_I, t_entry_standard, i2581_start_entry_standard,
     i2581_end_entry_standard, 0},
    END_TAGS};

// The primitives have a start handler and no end handler, because the EntryStandard row around
// them finishes the entry. The Contour needs an end handler of its own. The same start handlers
// serve t_user_special and PRIMITIVES, where the end handler decides what becomes of the shape.
const xml_tag_entry t_entry_standard[] = {
    {"Butterfly", attrs_butterfly, t_primitive, i2581_start_butterfly, nullptr, 0},
    {"Circle", attrs_circle, t_primitive, i2581_start_circle, nullptr, 0},
    {"Diamond", attrs_width_height, t_primitive, i2581_start_diamond, nullptr, 0},
    {"Donut", attrs_donut, t_primitive, i2581_start_donut, nullptr, 0},
    {"Ellipse", attrs_width_height, t_primitive, i2581_start_ellipse, nullptr, 0},
    {"Hexagon", attrs_length, t_primitive, i2581_start_hexagon, nullptr, 0},
    {"Moire", attrs_moire, t_primitive, i2581_start_moire, nullptr, 0},
    {"Octagon", attrs_length, t_primitive, i2581_start_octagon, nullptr, 0},
    {"Oval", attrs_width_height, t_primitive, i2581_start_oval, nullptr, 0},
    {"RectCenter", attrs_width_height, t_primitive, i2581_start_rect_center, nullptr, 0},
    {"RectCham", attrs_rect_cham, t_primitive, i2581_start_rect_cham, nullptr, 0},
    {"RectCorner", attrs_R, t_primitive, i2581_start_rect_corner, nullptr, 0},
    {"RectRound", attrs_rect_round, t_primitive, i2581_start_rect_round, nullptr, 0},
    {"Thermal", attrs_thermal, t_primitive, i2581_start_thermal, nullptr, 0},
    {"Triangle", attrs_triangle, t_primitive, i2581_start_triangle, nullptr, 0},
    {"Contour", nullptr, t_contour, i2581_start_contour, i2581_end_entry_contour, 0},
    END_TAGS};

// Children of every standard primitive.
const xml_tag_entry t_primitive[] = {
    {"Xform", attrs_X, nullptr, i2581_start_shape_xform, i2581_end_shape_xform, 0},
    {"LineDesc", attrs_L, nullptr, i2581_start_line_desc, nullptr, 0},
    {"LineDescRef", attrs_I, nullptr, i2581_start_line_desc_ref, nullptr, 0},
    {"FillDesc", attrs_F, nullptr, nullptr, nullptr, 0},
    {"FillDescRef", attrs_I, nullptr, nullptr, nullptr, 0},
    END_TAGS};

// The Polygon has no start handler: the element that uses this table, such as a Contour or a
// Profile, has already started the contour. The Polygon closes itself at its end, whereas a
// Polygon under an Outline is closed by the Outline.
const xml_tag_entry t_contour[] = {
    {"Polygon", nullptr, t_polygon, nullptr, i2581_close_polygon, 0},
    {"Cutout", nullptr, t_polygon, i2581_start_cutout, i2581_end_cutout, 0},
    END_TAGS};

// Shared by the outer polygon, the cutouts and the Polygon of an Outline. The point handlers add
// to whatever polygon is open, so the same rows serve all three. Fill rows are accepted without
// effect.
const xml_tag_entry t_polygon[] = {
    {"PolyStepSegment", attrs_P, nullptr, i2581_start_poly_segment, nullptr, 0},
    {"PolyStepCurve", attrs_C, nullptr, i2581_start_poly_curve, nullptr, 0},
    {"PolyBegin", attrs_P, nullptr, i2581_start_poly_begin, nullptr, 0},
    {"Xform", attrs_X, nullptr, i2581_start_shape_xform, i2581_end_shape_xform, 0},
    {"LineDesc", attrs_L, nullptr, i2581_start_line_desc, nullptr, 0},
    {"LineDescRef", attrs_I, nullptr, i2581_start_line_desc_ref, nullptr, 0},
    {"FillDesc", attrs_F, nullptr, nullptr, nullptr, 0},
    {"FillDescRef", attrs_I, nullptr, nullptr, nullptr, 0},
    END_TAGS};

// ---- user dictionary --------------------------------------------------------------------
const xml_tag_entry t_dict_user[] = {
    {"EntryUser", attrs_I, t_entry_user, i2581_start_entry_user, nullptr, 0},
    END_TAGS};

// Outline and Polyline end in the same handler but start differently. An Outline wraps a Polygon,
// which starts the polygon from its own row, while a Polyline holds its points directly and must
// start it itself.
const xml_tag_entry t_entry_user[] = {
    {"Arc", attrs_A, t_arc, i2581_start_arc, i2581_end_arc, 0},
    {"Line", attrs_S, t_arc, i2581_start_line, i2581_end_line, 0},
    {"Outline", nullptr, t_outline, nullptr, i2581_end_outline, 0},
    {"Polyline", nullptr, t_polyline, i2581_start_polygon, i2581_end_outline, 0},
    {"Text", attrs_text, t_text, nullptr, nullptr, 0},
    {"UserSpecial", nullptr, t_user_special, nullptr, nullptr, 0},
    END_TAGS};

// Children of Arc and Line.
const xml_tag_entry t_arc[] = {
    {"LineDesc", attrs_L, nullptr, i2581_start_line_desc, nullptr, 0},
    {"LineDescRef", attrs_I, nullptr, i2581_start_line_desc_ref, nullptr, 0},
    END_TAGS};

// The Polygon has a start handler and no end handler. Closing is left to the end handler of the
// Outline, which also sees a LineDesc that follows the Polygon; i2581_end_package_outline, for
// one, begins with i2581_close_polygon.
const xml_tag_entry t_outline[] = {
    {"Polygon", nullptr, t_polygon, i2581_start_polygon, nullptr, 0},
    {"LineDesc", attrs_L, nullptr, i2581_start_line_desc, nullptr, 0},
    {"LineDescRef", attrs_I, nullptr, i2581_start_line_desc_ref, nullptr, 0},
    {"FillDesc", attrs_F, nullptr, nullptr, nullptr, 0},
    {"FillDescRef", attrs_I, nullptr, nullptr, nullptr, 0},
    END_TAGS};

// The points stand directly under the element, without a Polygon between. There is no Xform row,
// which is what sets this table apart from t_polygon.
const xml_tag_entry t_polyline[] = {
    {"PolyStepSegment", attrs_P, nullptr, i2581_start_poly_segment, nullptr, 0},
    {"PolyStepCurve", attrs_C, nullptr, i2581_start_poly_curve, nullptr, 0},
    {"PolyBegin", attrs_P, nullptr, i2581_start_poly_begin, nullptr, 0},
    {"LineDesc", attrs_L, nullptr, i2581_start_line_desc, nullptr, 0},
    {"LineDescRef", attrs_I, nullptr, i2581_start_line_desc_ref, nullptr, 0},
    {"FillDesc", attrs_F, nullptr, nullptr, nullptr, 0},
    {"FillDescRef", attrs_I, nullptr, nullptr, nullptr, 0},
    END_TAGS};

// This Xform has an end handler only and uses i2581_end_xform, not the pair for shapes, because no
// primitive is open under a Text.
const xml_tag_entry t_text[] = {
    {"Xform", attrs_X, nullptr, nullptr, i2581_end_xform, 0},
    {"Boundingbox", attrs_R, nullptr, nullptr, nullptr, 0},
    {"FontRef", attrs_I, nullptr, nullptr, nullptr, 0},
    END_TAGS};

// Features of a user primitive or of a Set; it holds itself.
const xml_tag_entry t_user_special[] = {
    {"Xform", attrs_X, nullptr, nullptr, i2581_end_xform, 0},
    {"Location", attrs_P, nullptr, i2581_start_pad_location, nullptr, 0},
    {"Line", attrs_S, t_arc, i2581_start_line, i2581_end_line, 0},
    {"Arc", attrs_A, t_arc, i2581_start_arc, i2581_end_arc, 0},
    {"Outline", nullptr, t_outline, nullptr, i2581_end_outline, 0},
    {"Polyline", nullptr, t_polyline, i2581_start_polygon, i2581_end_outline, 0},
    {"Contour", nullptr, t_contour, i2581_start_contour, i2581_end_user_contour, 0},
    {"UserSpecial", nullptr, t_user_special, nullptr, nullptr, 0},
    {"Butterfly", attrs_butterfly, t_primitive, i2581_start_butterfly, i2581_end_feature_primitive, 0},
    {"Circle", attrs_circle, t_primitive, i2581_start_circle, i2581_end_feature_primitive, 0},
    {"Diamond", attrs_width_height, t_primitive, i2581_start_diamond, i2581_end_feature_primitive, 0},
    {"Donut", attrs_donut, t_primitive, i2581_start_donut, i2581_end_feature_primitive, 0},
    {"Ellipse", attrs_width_height, t_primitive, i2581_start_ellipse, i2581_end_feature_primitive, 0},
    {"Hexagon", attrs_length, t_primitive, i2581_start_hexagon, i2581_end_feature_primitive, 0},
    {"Moire", attrs_moire, t_primitive, i2581_start_moire, i2581_end_feature_primitive, 0},
    {"Octagon", attrs_length, t_primitive, i2581_start_octagon, i2581_end_feature_primitive, 0},
    {"Oval", attrs_width_height, t_primitive, i2581_start_oval, i2581_end_feature_primitive, 0},
    {"RectCenter", attrs_width_height, t_primitive, i2581_start_rect_center,
     i2581_end_feature_primitive, 0},
    {"RectCham", attrs_rect_cham, t_primitive, i2581_start_rect_cham, i2581_end_feature_primitive, 0},
    {"RectCorner", attrs_R, t_primitive, i2581_start_rect_corner, i2581_end_feature_primitive, 0},
    {"RectRound", attrs_rect_round, t_primitive, i2581_start_rect_round,
     i2581_end_feature_primitive, 0},
    {"Thermal", attrs_thermal, t_primitive, i2581_start_thermal, i2581_end_feature_primitive, 0},
    {"Triangle", attrs_triangle, t_primitive, i2581_start_triangle, i2581_end_feature_primitive, 0},
    {"StandardPrimitiveRef", attrs_I, nullptr, i2581_start_std_ref, i2581_end_feature_std_ref, 0},
    {"UserPrimitiveRef", attrs_I, nullptr, i2581_start_user_ref, i2581_end_feature_user_ref, 0},
    {"Text", attrs_text, t_text, nullptr, nullptr, 0},   // read as under EntryUser: no feature
    END_TAGS};

// ---- line, fill and colour dictionaries ------------------------------------------------------
const xml_tag_entry t_dict_line_desc[] = {
    {"EntryLineDesc", attrs_I, t_entry_line_desc, i2581_start_entry_line_desc,
     i2581_end_entry_line_desc, 0},
    END_TAGS};

// The entry's id and the lineEnd value share slot1. The id therefore has to be taken by the start
// handler of EntryLineDesc, and the entry is finished at its end, when the LineDesc has been read.
const xml_tag_entry t_entry_line_desc[] = {
    {"LineDesc", attrs_L, nullptr, i2581_start_line_desc, nullptr, 0},
    END_TAGS};

// No handler at all on this branch: entries are accepted and their fills are not stored.
const xml_tag_entry t_dict_fill_desc[] = {
    {"EntryFillDesc", attrs_I, t_entry_fill_desc, nullptr, nullptr, 0},
    END_TAGS};

// Either a description or a reference to another entry may stand here, and neither has an effect.
const xml_tag_entry t_entry_fill_desc[] = {
    {"FillDesc", attrs_F, t_fill_desc, nullptr, nullptr, 0},
    {"FillDescRef", attrs_I, nullptr, nullptr, nullptr, 0},
    END_TAGS};

// Shared by FillDesc entries and colour entries, as both contain a colour or a reference to one.
const xml_tag_entry t_fill_desc[] = {
    {"Color", attrs_color, nullptr, nullptr, nullptr, 0},
    {"ColorRef", attrs_I, nullptr, nullptr, nullptr, 0},
    END_TAGS};

// Reuses t_fill_desc for the colour inside the entry; nothing is kept of it.
const xml_tag_entry t_dict_color[] = {
    {"EntryColor", attrs_I, t_fill_desc, nullptr, nullptr, 0},
    END_TAGS};

// ---- bill of materials ----------------------------------------------------------------------
const xml_tag_entry t_bom[] = {
    {"BomHeader", attrs_bom_header, t_bom_header, nullptr, i2581_end_bom_header, 0},
    {"BomItem", attrs_bom_item, t_bom_item, i2581_start_bom_item, i2581_end_bom_item, 0},
    END_TAGS};

// A row without handlers that still matters: its attribute puts the step name in slot1, where
// i2581_end_bom_header can use it. That is why the header is handled at its end and not at its
// start.
const xml_tag_entry t_bom_header[] = {
    {"StepRef", attrs_bom_step_ref, nullptr, nullptr, nullptr, 0},
    END_TAGS};

// A refDes is handled at its start, one after the other, while the item around it is still open.
// The item is completed by i2581_end_bom_item after its characteristics.
const xml_tag_entry t_bom_item[] = {
    {"refDes", attrs_refdes, nullptr, i2581_start_refdes, nullptr, 0},
    {"Characteristics", nullptr, t_bom_characteristics, nullptr, nullptr, 0},
    END_TAGS};

// Each Textual gives one name and value pair, handled at its start.
const xml_tag_entry t_bom_characteristics[] = {
    {"Textual", attrs_bom_textual, nullptr, i2581_start_bom_textual, nullptr, 0},
    END_TAGS};

// ---- Ecad: header, layers, stackup, steps ------------------------------------------------------
const xml_tag_entry t_ecad[] = {
    {"CadHeader", attrs_U, t_cad_header, i2581_start_cadheader, nullptr, 0},
    {"CadData", nullptr, t_cad_data, i2581_start_caddata, nullptr, 0},
    END_TAGS};

// Lists the surface finish so that it is accepted; the units are what counts in the header, and
// they come from its attribute.
const xml_tag_entry t_cad_header[] = {
    {"SurfaceFinish", nullptr, nullptr, nullptr, nullptr, 0},
    END_TAGS};

// Layers and stackups may stand here directly or inside a LayerDesc, and steps directly or inside
// a stepList. Both forms lead to the same handlers, so a change to the Layer or Step row has to be
// made in both places.
const xml_tag_entry t_cad_data[] = {
    {"LayerDesc", nullptr, t_layer_desc, nullptr, nullptr, 0},
    {"Layer", attrs_layer, t_layer, i2581_start_layer, i2581_end_layer, 0},
    {"Stackup", attrs_stackup, t_stackup, nullptr, nullptr, 0},
    {"Step", attrs_N, t_step, i2581_start_step, i2581_end_step, 0},
    {"stepList", nullptr, t_step_list, nullptr, nullptr, 0},
    END_TAGS};

// Repeats the Layer and Stackup rows of t_cad_data for documents that wrap them in a LayerDesc.
const xml_tag_entry t_layer_desc[] = {
    {"Layer", attrs_layer, t_layer, i2581_start_layer, i2581_end_layer, 0},
    {"Stackup", attrs_stackup, t_stackup, nullptr, nullptr, 0},
    END_TAGS};

// These children have no handlers. A Span acts through its attributes alone, and i2581_end_layer
// runs after it, so the span is known by then.
const xml_tag_entry t_layer[] = {
    {"Span", attrs_span, nullptr, nullptr, nullptr, 0},
    {"DrillTool", attrs_drill_tool, nullptr, nullptr, nullptr, 0},
    {"SpecRef", attrs_I, nullptr, nullptr, nullptr, 0},
    END_TAGS};

// The groups matter because of their layers; the impedance entries are read over.
const xml_tag_entry t_stackup[] = {
    {"StackupGroup", attrs_stackup_group, t_stackup_group, nullptr, nullptr, 0},
    {"StackupImpedance", attrs_stackup_impedance, t_stackup_impedance, nullptr, nullptr, 0},
    END_TAGS};

// A handler per layer, called in document order, so the order of the layers in the stackup is seen
// as it is written.
const xml_tag_entry t_stackup_group[] = {
    {"StackupLayer", attrs_stackup_layer, nullptr, i2581_start_stackup_layer, nullptr, 0},
    END_TAGS};

const xml_tag_entry t_stackup_impedance[] = {
    {"Xform", attrs_X, nullptr, nullptr, i2581_end_xform, 0},
    {"Location", attrs_P, nullptr, nullptr, nullptr, 0},
    {"Polyline", nullptr, t_polygon, nullptr, nullptr, 0},
    {"Contour", nullptr, t_contour, nullptr, nullptr, 0},
    END_TAGS};

// A Package has to come before the Components that use it, because i2581_end_component looks it up
// by name. The Profile takes t_contour and so behaves like a Contour with its own start and end.
// The Rdk elements have no handlers of their own, although their children may share tables with
// real packages. Everything read here is completed by i2581_end_step.
const xml_tag_entry t_step[] = {
    {"Datum", attrs_P, nullptr, i2581_start_datum, nullptr, 0},
    {"Profile", nullptr, t_contour, i2581_start_profile, i2581_end_profile, 0},
    {"Package", attrs_package, t_package, i2581_start_package, i2581_end_package, 0},
    {"StepRepeat", attrs_step_repeat, nullptr, i2581_start_step_repeat, nullptr, 0},
    {"Component", attrs_component, t_component, i2581_start_component, i2581_end_component, 0},
    {"RdkPackage", attrs_package, t_rdk_package, nullptr, nullptr, 0},
    {"RdkComponent", attrs_rdk_component, t_rdk_component, nullptr, nullptr, 0},
    {"LogicalNet", attrs_logical_net, t_logical_net, i2581_start_logical_net, nullptr, 0},
    {"PhyNetGroup", attrs_phy_net_group, t_phy_net_group, nullptr, nullptr, 0},
    {"LayerFeature", attrs_layer_feature, t_layer_feature, i2581_start_layer_feature, nullptr, 0},
    {"PadStack", attrs_pad_stack, t_pad_stack, nullptr, nullptr, 0},
    // Definitions at 0,0 that the LayerFeature pads repeat in place: accepted, nothing added.
    {"PadStackDef", nullptr, nullptr, nullptr, nullptr, 0},
    END_TAGS};

// ---- packages and components -------------------------------------------------------------------
const xml_tag_entry t_package[] = {
    {"Outline", nullptr, t_outline, nullptr, i2581_end_package_outline, 0},
    {"LandPattern", nullptr, t_land_pattern, nullptr, nullptr, 0},
    {"SilkScreen", nullptr, t_silk_screen, nullptr, nullptr, 0},
    {"AssemblyDrawing", nullptr, nullptr, nullptr, nullptr, 0},
    {"Pin", attrs_pin, t_pin, i2581_start_pin, i2581_end_pin, 0},
    {"OtherSideView", nullptr, t_other_side_view, nullptr, nullptr, 0},
    END_TAGS};

// The package seen from its other side; its outline stands in for a missing one.
const xml_tag_entry t_other_side_view[] = {
    {"Outline", nullptr, t_outline, nullptr, i2581_end_other_side_outline, 0},
    END_TAGS};

// An empty table, with just its end row: no child element is listed for a LandPattern.
const xml_tag_entry t_land_pattern[] = {END_TAGS};

// The Outline uses the same child table as the package's own but has no end handler, so its
// contour is not moved into the package and cannot replace the real outline.
const xml_tag_entry t_silk_screen[] = {
    {"Outline", nullptr, t_outline, nullptr, nullptr, 0},
    {"Text", attrs_text, t_text, nullptr, nullptr, 0},
    {"Target", nullptr, nullptr, nullptr, nullptr, 0},
    END_TAGS};

// The standard primitives written in place of a reference, with the end handler that
// takes the primitive as the pending reference.
#define PRIMITIVES(end)                                                                             \
  {"Butterfly", attrs_butterfly, t_primitive, i2581_start_butterfly, end, 0},                       \
  {"Circle", attrs_circle, t_primitive, i2581_start_circle, end, 0},                                \
  {"Diamond", attrs_width_height, t_primitive, i2581_start_diamond, end, 0},                        \
  {"Donut", attrs_donut, t_primitive, i2581_start_donut, end, 0},                                   \
  {"Ellipse", attrs_width_height, t_primitive, i2581_start_ellipse, end, 0},                        \
  {"Hexagon", attrs_length, t_primitive, i2581_start_hexagon, end, 0},                              \
  {"Moire", attrs_moire, t_primitive, i2581_start_moire, end, 0},                                   \
  {"Octagon", attrs_length, t_primitive, i2581_start_octagon, end, 0},                              \
  {"Oval", attrs_width_height, t_primitive, i2581_start_oval, end, 0},                              \
  {"RectCenter", attrs_width_height, t_primitive, i2581_start_rect_center, end, 0},                 \
  {"RectCham", attrs_rect_cham, t_primitive, i2581_start_rect_cham, end, 0},                        \
  {"RectCorner", attrs_R, t_primitive, i2581_start_rect_corner, end, 0},                            \
  {"RectRound", attrs_rect_round, t_primitive, i2581_start_rect_round, end, 0},                     \
  {"Thermal", attrs_thermal, t_primitive, i2581_start_thermal, end, 0},                             \
  {"Triangle", attrs_triangle, t_primitive, i2581_start_triangle, end, 0}

// A reference and a primitive in place set the pin's shape as soon as they are read, while an
// Outline or Contour leaves a polygon that i2581_end_pin takes, so a drawing wins over a
// primitive. The Xform and Location are combined at the pin's end and may come in any order.
// RdkPackage pins use this table too, where the handlers that look for an open pin find none and
// return.
const xml_tag_entry t_pin[] = {
    {"Xform", attrs_X, nullptr, nullptr, i2581_end_xform, 0},
    {"Location", attrs_P, nullptr, i2581_start_pin_location, nullptr, 0},
    {"Outline", nullptr, t_outline, i2581_start_pin_outline, i2581_close_polygon, 0},
    {"StandardPrimitiveRef", attrs_I, nullptr, i2581_start_pin_primitive_ref, nullptr, 0},
    {"Contour", nullptr, t_contour, i2581_start_pin_contour, i2581_end_pin_contour, 0},   // a pad drawn around the pin
    PRIMITIVES(i2581_end_pin_primitive),
    END_TAGS};

// The Xform is kept in the global state until i2581_end_component reads its rotation and mirror
// flag. Attributes are added to the component's list one by one, after those made from its own
// attributes.
const xml_tag_entry t_component[] = {
    {"Xform", attrs_X, nullptr, i2581_start_xform, i2581_end_xform, 0},
    {"Location", attrs_P, nullptr, i2581_start_comp_location, nullptr, 0},
    {"NonstandardAttribute", attrs_V, nullptr, i2581_start_comp_attr, nullptr, 0},
    END_TAGS};

// The Pin row has no start handler, so no pin is opened and the pin handlers in t_pin that test
// for one leave the last real package alone.
const xml_tag_entry t_rdk_package[] = {
    {"Outline", nullptr, t_outline, nullptr, nullptr, 0},
    {"Pin", attrs_pin, t_pin, nullptr, nullptr, 0},
    END_TAGS};

// Accepted without effect, like the component around it.
const xml_tag_entry t_rdk_component[] = {
    {"CadVmpn", attrs_cad_vmpn, nullptr, nullptr, nullptr, 0},
    END_TAGS};

// ---- nets ----------------------------------------------------------------------------------------
const xml_tag_entry t_logical_net[] = {
    {"LogicalNetPin", attrs_logical_net_pin, nullptr, i2581_start_logical_net_pin, nullptr, 0},
    {"PinRef", attrs_logical_net_pin, nullptr, i2581_start_logical_net_pin, nullptr, 0},
    END_TAGS};

// The group adds nothing itself; the net is started by each PhyNet.
const xml_tag_entry t_phy_net_group[] = {
    {"PhyNet", attrs_N, t_phy_net, i2581_start_phy_net, nullptr, 0},
    END_TAGS};

// The net has no end handler, so a point must be complete by itself and cannot wait for the net to
// finish it.
const xml_tag_entry t_phy_net[] = {
    {"PhyNetPoint", attrs_phy_net_point, t_phy_net_point, i2581_start_phy_net_point, nullptr, 0},
    END_TAGS};

// The point is handled at its start, before these children, and has no end handler. The shape rows
// use the general reference handlers, so a primitive in place becomes the pending reference
// through i2581_end_primitive_ref.
const xml_tag_entry t_phy_net_point[] = {
    {"StandardPrimitiveRef", attrs_I, nullptr, i2581_start_std_ref, nullptr, 0},
    {"Xform", attrs_X, nullptr, i2581_start_shape_xform, i2581_end_shape_xform, 0},
    {"UserPrimitiveRef", attrs_I, nullptr, i2581_start_user_ref, nullptr, 0},
    PRIMITIVES(i2581_end_primitive_ref),
    END_TAGS};

// ---- layer features and pad stacks ------------------------------------------------------------------
const xml_tag_entry t_layer_feature[] = {
    {"Set", attrs_set, t_set, i2581_start_set, i2581_end_set, 0},
    END_TAGS};

// Pads, fiducials and board marks share i2581_start_pad and t_pad; the end handler alone tells
// them apart, and it runs when place, transformation and symbol are known. Slot and SlotCavity are
// treated alike. The line, fill and colour rows have no handlers at this level, while a LineDesc
// inside a feature does.
const xml_tag_entry t_set[] = {
    {"Attribute", nullptr, nullptr, nullptr, nullptr, 0},
    {"Pad", attrs_pad, t_pad, i2581_start_pad, i2581_add_pad, 0},
    {"fiducial", nullptr, nullptr, nullptr, nullptr, 0},
    {"GlobalFiducial", nullptr, t_pad, i2581_start_pad, i2581_end_global_fiducial, 0},
    {"LocalFiducial", nullptr, t_pad, i2581_start_pad, i2581_end_local_fiducial, 0},
    {"BadBoardMark", nullptr, t_pad, i2581_start_pad, i2581_end_bad_board_mark, 0},
    {"GoodPanelMark", nullptr, t_pad, i2581_start_pad, i2581_end_good_panel_mark, 0},
    {"Hole", attrs_hole, t_hole, i2581_start_hole, i2581_end_hole, 0},
    {"Slot", attrs_slot, t_slot, i2581_start_slot, i2581_end_slot, 0},
    {"SlotCavity", attrs_slot, t_slot, i2581_start_slot, i2581_end_slot, 0},
    {"Features", nullptr, t_user_special, i2581_start_features, i2581_end_features, 0},
    {"LineDesc", attrs_L, nullptr, nullptr, nullptr, 0},
    {"LineDescRef", attrs_I, nullptr, nullptr, nullptr, 0},
    {"FillDesc", attrs_F, nullptr, nullptr, nullptr, 0},
    {"FillDescRef", attrs_I, nullptr, nullptr, nullptr, 0},
    {"ColorRef", attrs_I, nullptr, nullptr, nullptr, 0},
    {"NonstandardAttribute", attrs_V, nullptr, i2581_start_set_attr, nullptr, 0},
    {"SpecRef", attrs_I, nullptr, nullptr, nullptr, 0},
    END_TAGS};

// Children of a pad, a fiducial, a board mark and a LayerPad.
const xml_tag_entry t_pad[] = {
    {"PinRef", attrs_pad_pin_ref, nullptr, i2581_start_pad_pinref, nullptr, 0},
    {"Xform", attrs_X, nullptr, i2581_start_xform, i2581_end_xform, 0},
    {"Location", attrs_P, nullptr, i2581_start_pad_location, nullptr, 0},
    {"StandardPrimitiveRef", attrs_I, nullptr, i2581_start_std_ref, nullptr, 0},
    {"UserPrimitiveRef", attrs_I, nullptr, i2581_start_user_ref, nullptr, 0},
    PRIMITIVES(i2581_end_primitive_ref),   // a primitive in place of the reference
    END_TAGS};

// Nothing below a Hole is used; all its data are in its attributes.
const xml_tag_entry t_hole[] = {
    {"SpecRef", attrs_I, nullptr, nullptr, nullptr, 0},
    END_TAGS};

// The slot's form is drawn by the same handlers as the user primitives, so a change to
// i2581_end_line, i2581_end_arc or i2581_end_outline affects slots as well. i2581_end_slot runs
// after them.
const xml_tag_entry t_slot[] = {
    {"Arc", attrs_A, t_arc, i2581_start_arc, i2581_end_arc, 0},
    {"Line", attrs_S, t_arc, i2581_start_line, i2581_end_line, 0},
    {"Outline", nullptr, t_outline, nullptr, i2581_end_outline, 0},
    {"Polyline", nullptr, t_polyline, i2581_start_polygon, i2581_end_outline, 0},
    {"MaterialCut", attrs_material_cut, nullptr, nullptr, nullptr, 0},
    {"MaterialLeft", attrs_material_left, nullptr, nullptr, nullptr, 0},
    END_TAGS};

// A LayerHole starts like a Hole of a Set but has its own end handler, because its layers come
// from the Span below it. A LayerPad has its own start and end, since it names its layer itself,
// and shares the children of a Pad.
const xml_tag_entry t_pad_stack[] = {
    {"LayerHole", attrs_hole, t_layer_hole, i2581_start_hole, i2581_end_layer_hole, 0},
    {"LayerPad", attrs_layer_feature, t_pad, i2581_start_layer_pad, i2581_end_layer_pad, 0},
    END_TAGS};

// The Span acts through its attribute handlers, before i2581_end_layer_hole runs.
const xml_tag_entry t_layer_hole[] = {
    {"Span", attrs_span, nullptr, nullptr, nullptr, 0},
    END_TAGS};

// Same row as in t_cad_data, so a step inside a list is read exactly like one that stands alone.
const xml_tag_entry t_step_list[] = {
    {"Step", attrs_N, t_step, i2581_start_step, i2581_end_step, 0},
    END_TAGS};

} // namespace

// The entry point to all the tables above, reached through the child pointers. It stands outside
// the unnamed namespace for use by other files; as a const object it would still be local to this
// file without an earlier extern declaration.
const xml_tag_entry i2581_root_table[] = {
    {"IPC-2581", attrs_root, t_ipc2581, i2581_start_root, nullptr, 0},
    END_TAGS};
