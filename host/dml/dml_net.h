// Netlists of a step (entities of type 12, "netlist"): nets with names and short
// names, net points, drill tools, tooling points, drill layers, complexes of
// points and location to net. EDA nets are in dml_eda.h; include that header.
#pragma once

struct gen_ind_list_struc;

// Netlist keys (net types) 0 to 3; key 0 is the step's current netlist, derived
// from its features and EDA data.
enum { DML_NET_KEY_CUR = 0, DML_NET_KEY_REF = 1, DML_NET_KEY_CAD = 2, DML_NET_KEY_TST = 3,
       DML_NET_NUM_KEYS = 4 };

// net_point.side
enum {
  DML_NET_BOTH = 'b',       // both sides (a through hole)
  DML_NET_TOP = 'u',
  DML_NET_BOTTOM = 'd',
  DML_NET_INNER = 'i'
};
// net_point.flags
enum {
  DML_NET_F_MASK = 0x3,          // soldermask / exposure code 0 to 3
  DML_NET_F_MID = 0x8,           // middle point
  DML_NET_F_DRILL_LYR = 0x3f0,   // drill layer index (1-based), 0 none
  DML_NET_F_DRILL_LYR_SHIFT = 4,
  DML_NET_F_COMMENT = 0x400,
  DML_NET_F_VIA = 0x1000,
  DML_NET_F_TEST = 0x2000,
  DML_NET_F_FIDUCIAL = 0x4000,
  DML_NET_F_PLATED = 0x8000
};

#define DML_NET_DEF_RESOLUTION 5080   // raster resolution: half a mil

// One test location of a netlist.
struct net_point {
  int x, y;
  int feat_num;             // feature behind the point, -1 none
  int lyr_id;               // its layer, -1 none
  int side;                 // DML_NET_BOTH / TOP / BOTTOM / INNER
  int radius;               // round shape or drill radius, 0 for a surface point
  int width, height;        // the surface feature's size, 0 when not given
  int flags;                // DML_NET_F_*
  int dx, dy;               // offset from the position to the test position
  int reserved;             // copied with the size fields
};

// Shapes of one net: per layer the number of its features, and per feature
// its layer, its feature number and its feature code in the layer's graph.
struct dml_net_shape_lyr_struc {
  int lyr_id;
  int num_features;
};
struct dml_net_shape_f_struc {
  int lyr_id;
  int f;
  int fc;
};
struct dml_net_shapes_struc {
  int num_lyrs;
  dml_net_shape_lyr_struc *lyrs;
  int num_features;
  dml_net_shape_f_struc *features;
};

// Names of a netlist's nets, in net order.
struct dml_net_name_tab_struc {
  const char *long_name;
  const char *short_name;   // at most the length asked for
  int short_len;            // strlen(short_name)
};

// Drill tools of a netlist: drilled and finished size per tool.
struct dml_net_tool_struc {
  int drill;                // drilled diameter
  int finish;               // finished diameter
  int plated;               // 1 plated, 0 non-plated
};
struct dml_net_tools_struc {
  int num_tools;
  dml_net_tool_struc *tools;
};

// Buried map of a step: its drill layers and the copper span each pierces.
struct dml_net_buried_map_struc {
  int num;                  // number of drill layers
  int *drill_lyrids;
  int *start_lyrids;        // first copper layer of each span
  int *end_lyrids;          // last copper layer of each span
};

// Pierced map: for each drill layer of dml__net_get_drill_lyrids, which of the
// copper layers (in board order) it pierces.
struct dml_net_pierced_map_struc {
  int num_drills;
  int num_copper;
  unsigned char *pierced;   // num_drills x num_copper
};
// Start and end copper layer of one drill layer.
struct dml_net_layer_pair_struc {
  int start_lyrid;
  int end_lyrid;
};

extern "C" {
// ---- netlists --------------------------------------------------------------------
const char *dml__net_type2name(int key);                      // null for a bad key
// Netlist of a name / key in a step; created (empty, not active) when missing.
int dml__net_name2netid(int stpid, const char *name, int *netid);
int dml__net_key2netid(int stpid, int key, int *netid);
// Drops the netlist's nets and points: a derived netlist is computed again
// from the step when it is next read.
int dml__net_close(int netid);
int dml__net_set_active(int netid);
int dml__net_is_active(int netid, int *active);               // 0: does not exist
int dml__net_get_type(int netid, int *key);
int dml__net_raster_resolution_for_step(int stpid, int *resolution);
int dml__net_set_raster_resolution(int stpid, int resolution);

// ---- nets and points -------------------------------------------------------------------
int dml__net_count_nets(int netid, int *count);
int dml__net_get_name(int netid, int net, const char **name);
int dml__net_name2net(int netid, const char *name, int *net);  // -1 when absent
// Short names: a name longer than len becomes prefix and a number, unique in
// the netlist. Free the table with dml__net_free_short_names.
int dml__net_get_short_names(int netid, const char *prefix, int len, dml_net_name_tab_struc **tab);
int dml__net_free_short_names(dml_net_name_tab_struc *tab);
int dml__net_points_num(int netid, int net, int *count);
// Next point of a net: *cursor starts at 0; *more is 0 after the last point.
int dml__net_get_next(int netid, int net, int *cursor, net_point *point, int *more);
// All points of a net at once, read-only: *points stays valid until the
// netlist changes (a point added, the netlist derived again or closed).
int dml__net_view_points(int netid, int net, const net_point **points, int *count);
// The same for nets first .. first + count - 1 at once, into views[0 .. count).
struct dml_net_view_struc {
  const net_point *points;
  int count;
};
int dml__net_view_nets(int netid, int first, int count, dml_net_view_struc *views);
// The shapes of a net (the features dml__net_get_points_shapes copies), read-only
// and valid as long as dml__net_view_points' points.
int dml__net_view_shapes(int netid, int net, const dml_net_shape_f_struc **features, int *count);
// Points of net `net` of the step's netlist of key; *points is a new array
// that the caller frees with gen__mem_free(p, 1, ...). shapes may be null;
// otherwise it gets the net's shapes, freed with dml__net_free_shapes.
int dml__net_get_points_shapes(int stpid, int key, int net, dml_net_shapes_struc **shapes,
                               int resolution, net_point **points, int *count);
// As dml__net_get_points_shapes, with features of buried vias of map (may be
// null) counted on every copper layer they pierce.
int dml__net_points_shapes_buried(int stpid, int key, int net, dml_net_shapes_struc **shapes,
                                  int resolution, net_point **points, int *count,
                                  const dml_net_buried_map_struc *map, int reserved1, int reserved2);
int dml__net_free_shapes(dml_net_shapes_struc *shapes);
int dml__net_buried_map(int stpid, dml_net_buried_map_struc *map);
int dml__net_free_buried_map(dml_net_buried_map_struc *map);

// Direct setting, for readers and fixtures. A set netlist is not derived again.
int dml__net_add_net(int netid, const char *name, int *net);
int dml__net_add_point(int netid, int net, const net_point *point);
int dml__net_add_tool(int netid, const dml_net_tool_struc *tool);
int dml__net_add_tooling_point(int netid, const net_point *point);
int dml__net_set_external_ids(int netid, int first, int second);

// ---- tools, tooling, outer layers --------------------------------------------------------
int dml__net_get_tools(int netid, dml_net_tools_struc **tools);
// Replaces the point's drill radius by the finished radius of its tool.
int dml__net_drilled_to_finished(const dml_net_tools_struc *tools, net_point *point);
int dml__net_free_tools(dml_net_tools_struc *tools);
int dml__net_get_next_tool(int netid, int *cursor, net_point *point, int *more);
// New arrays (caller frees with gen__mem_free) of the tooling points and of
// the through holes of the netlist.
int dml__net_create_array_of_tooling(int netid, net_point **points, int *count);
int dml__net_create_array_of_through_holes(int netid, net_point **points, int *count);
// Outer copper layers of the netlist's step (the second -1 when there is none).
int dml__net_get_external_ids(int netid, int *first, int *second);
// Replaces a drilled point by its annular-ring test point: the place on the
// outer pad ring midway between the hole's edge and the pad's edge.
int dml__net_get_ar_pt(int netid, int net, net_point *point, int first, int second);

// ---- drill layers and complexes ------------------------------------------------------------
// Drill layer ids of the netlist's step and, in others, their start layer
// ids; both new arrays the caller frees with gen__mem_free.
int dml__net_get_drill_lyrids(int netid, int **drill_lyrids, int **others, int *count);
int dml__net_make_pierced_map(const int *drill_lyrids, int count, dml_net_pierced_map_struc *map);
int dml__net_free_pierced_map(dml_net_pierced_map_struc *map);
// pairs: room for count entries.
int dml__net_get_start_end_layers(int netid, const int *drill_lyrids, const int *others, int count,
                                  const dml_net_pierced_map_struc *map, dml_net_layer_pair_struc *pairs);
// Sets the drill layer index (flags bits 4-9, 1-based) of the net's drilled points.
int dml__net_mark_drilled_points_in_net(int netid, int net, const int *drill_lyrids, const int *others,
                                        int count);
// The same for nets first .. first + num - 1 at once.
int dml__net_mark_drilled_points_in_nets(int netid, int first, int num, const int *drill_lyrids, const int *others,
                                         int count);
// The complex of a point: every pad of the two outer layers and every drill at
// its place, as net points, into the caller's growing array; without any,
// the point itself.
int dml__net_get_complex(int netid, int net, const net_point *point, int first, int second,
                         net_point **array, int *count, int *capacity);
// The layers dml__net_get_complex looks on (first, second, then the step's
// drill layers), gathered once for a run of points into a zeroed record or
// one gathered before (freed first); free with dml__net_free_complex_lyrs.
// dml__net_get_complex_on: the complex of a point on gathered layers.
struct dml_net_complex_lyrs_struc {
  int first, second;        // the outer layers asked for (-1 none)
  int num;
  int *lyrids;              // owned
  unsigned char *drill;     // 1 for a drill layer, by index of lyrids
};
int dml__net_complex_lyrs(int netid, int first, int second, dml_net_complex_lyrs_struc *lyrs);
int dml__net_free_complex_lyrs(dml_net_complex_lyrs_struc *lyrs);
int dml__net_get_complex_on(int netid, int net, const net_point *point, const dml_net_complex_lyrs_struc *lyrs,
                            net_point **array, int *count, int *capacity);
int dml__net_compare_net_points(const net_point *a, const net_point *b, int *equal);
int dml__net_point_exist(const net_point *point, int netid, int *exists);
// Net at a location: a copper feature within radius of (x, y) on the side's
// layers (side 0 every copper layer, 1 top, 2 bottom, 3 inner); -1 when none.
int dml__net_location_to_net(int netid, int x, int y, int radius, int side, int *net);
} // extern "C"
