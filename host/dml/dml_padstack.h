// Padstacks of the EDA data for one output: built from the subnets of toeprints
// and vias and the pads on the step's layers, with their drill and their
// symmetry, and walked by layer, pad and padstack. Include dml/dml_eda.h.
#pragma once

// Construction parameters (dml__padstack_create).
struct dml_padstack_params_struc {
  int tolerance;                // pads whose centres lie within it of the
                                // stack's position belong to the stack
  unsigned char outer_only;     // leave out the pads of inner copper layers
  unsigned char by_symbol;      // stacks of different pad symbols differ
  unsigned char one_per_place;  // a subnet without a hole still makes a stack
  unsigned char reserved1;
  int lyr_types;                // layer type bits whose pads count (0: all)
  unsigned char by_rotation;    // a turned non-symmetric stack differs
  unsigned char reserved2[7];
};

struct dml_padstack_pos_struc { // position of a pad or of a stack
  int x, y;
  int drill;                    // drill diameter of the stack, 0 none
};

struct dml_padstack_limits_struc {
  int xmin, ymin, xmax, ymax;   // xmin 2147483647: none
};

struct dml_padstack_pad_struc {
  int lyr;                      // EDA layer index
  int lyrid;                    // step layer id
  int f;                        // feature index, -1: none
  int x, y;                     // position relative to the stack position
};

struct dml_padstack_struc {
  char name[65];
  int x, y;                     // position of the sample use
  int drill_lyrid;              // drill layer, -1 none
  int drill_f;                  // drill feature, -1 none
  int drill;                    // drill diameter
  dml_padstack_limits_struc limits; // the hole's box
  int layer_set;                // index of its set of layers
  int net, subnet;              // the sample use
  int num_pads;
  dml_padstack_pad_struc *pads;
  int rot_sym;                  // rotation period in quarter turns: 1 every quarter turn
                                // looks the same, 2 a half turn, 4 only a full turn
  unsigned char mirror_sym;     // mirrored pads look the same
  unsigned char flip_sym;       // seen from the other side the stack looks the same
};

extern "C" {
int dml__padstack_create(int edaid, const dml_padstack_params_struc *params);
int dml__padstack_destroy(int edaid);
int dml__padstack_get_num(const dml_eda_subnet_struc *subnet, int *padstack, int flag); // -1 none
// Padstack of a subnet and the stack's position on the board.
int dml__padstack_get_stack(int edaid, int net, int subnet, int *padstack, dml_padstack_pos_struc *pos);
int dml__padstack_get_layerset(int edaid, int padstack, int *layer_set);
// Walk of every pad of every padstack. Start with *padstack = 0 and *pad = -1;
// each call gives the next pad: its padstack, its index in the padstack, its
// feature, its layer and (pos may be null) its board position and the stack's
// drill. At the end *pad and *padstack are -1.
int dml__padstack_next_pad(int edaid, int *padstack, int *pad, int *f, int *lyrid,
                           dml_padstack_pos_struc *pos);
// Walk of the distinct layers of every padstack: start with *padstack = 0
// and *lyr = -1; gives the EDA layer index and its layer id; *lyr -1 at the end.
int dml__padstack_next_lyr(int edaid, int *padstack, int *lyr, int *lyrid);
// Walk of the padstacks: start with *padstack = -1; gives the next one with its
// layer set, drill layer and feature (-1 none) and the hole's box (may be
// null); *padstack -1 at the end.
int dml__padstack_next_padstack(int edaid, int *padstack, int *layer_set, int *drill_lyrid, int *drill_f,
                                dml_padstack_limits_struc *limits);
} // extern "C"
