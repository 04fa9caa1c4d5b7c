// Net adjacency for electrical-test writers: per-layer adjacency distances,
// the power/ground nets, the nets close to one net and the merged adjacency
// list of one net, in net numbers or (the _prb forms) in probe numbers.
#pragma once

#include "dml/dml.h"
#include "gen/gen.h"

enum {
  TAV_LIB_ERR_INTERNAL = 313001,   // failed check: layer not in the adjacency list, net or probe out of range
  TAV_LIB_ERR_MEM = 313002,        // growing a buffer failed
};

extern "C" {

// One board copper layer of a step with its adjacency distance (database
// units: the layer's ".et_adjacency" mils times 10160).
struct tav_layer_adj_struc {
  int lyrid;
  char name[65];
  int adjacency;
};

// Net-to-probe map of the caller: probes[n] is the probe number of net n.
struct tav_net2probot_struc {
  int *probes;
  int num;
};

// The step's signal, power_ground and mixed board layers in matrix order as
// a new array (free with gen__mem_free; null when there are none).
int tav__lib_get_layers_adj_val(int stpid, tav_layer_adj_struc **layers, int *num);
// Empties pg and fills it, ascending, with the leading run of the largest
// nets (by point count) that all have copper on a power_ground layer.
int tav__lib_get_pg_nets(int nets, int stpid, const dml_net_buried_map_struc *buried_map, gen_ind_list_struc *pg);
int tav__lib_get_pg_nets_prb(int nets, int stpid, const tav_net2probot_struc *net2probot,
                             const dml_net_buried_map_struc *buried_map, gen_ind_list_struc *pg);
// Empties close and fills it, ascending and without repeats, with the nets
// above `net` whose copper lies within the adjacency distance of net's copper.
int tav__lib_get_close_nets(const tav_layer_adj_struc *layers_adj, int layers_adj_num, int stpid, int nets,
                            int net, const dml_net_buried_map_struc *buried_map, gen_ind_list_struc *close);
int tav__lib_get_close_nets_prb(const tav_layer_adj_struc *layers_adj, int layers_adj_num, int stpid, int nets,
                                const tav_net2probot_struc *net2probot, const dml_net_buried_map_struc *buried_map,
                                int net, gen_ind_list_struc *close);
// The adjacency list of `net`: its close nets and the power/ground nets above
// it; a power/ground net p at or below `net` instead gets p+1 .. num_nets-1
// and leaves pg, with *more set when p < net (call again for the same net).
int tav__lib_produce_adj_nets(int net, int num_nets, unsigned char *more, gen_ind_list_struc *pg,
                              const gen_ind_list_struc *close, gen_ind_list_struc *adj);

} // extern "C"
