// Rout records of the "Image" archive writer: the rdrill, rline and rarc
// records of a rout layer's "edit" file formed from placed features and the
// host's rout-chain data, packed through the record codec. Walking the
// layer and writing the file are the layer writer's; nothing here opens files.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "mat/mat_types.h"
#include "image/tav_img_codec.h"
#include "image/tav_img.h"

struct dml_feat_struc;
struct dml_rout_chain_struc;
struct mat_trans_struc;

// The furthest a rout record's start and end point may lie in x and y
// (64 inches, database units, exclusive); there is no lower bound.
constexpr int64_t IMG_ROUT_LIMIT = 64LL * 1000 * 10160;

// Database units to the inches of rout records.
float img_rout_inch(int64_t db);

// The common header of an rdrill.
img_rout img_rout_drill_header();
// The common header of an rline (subtype IMG_ROUT_LINE) or rarc
// (IMG_ROUT_ARC): chain data when chain is not null and its chain number is
// not 0, else none with serial as the image order index. width is the
// tool's size in database units; cw the arc's direction bit.
img_rout img_rout_chain_header(int subtype, const dml_rout_chain_struc *chain, int serial, int width, bool cw);

// The compensation code of a host compensation value (0 none, 1 right, 2 left).
uint8_t img_rout_comp_code(int host_comp);

// The record of a placed pad (rdrill), line (rline) or arc (rarc) of layer
// lyr into out; the chain data of lines and arcs are the host's for the
// feature's attribute index (none for a feature outside a layer, index -1).
// IMG_ERR_ROUT_TOOL for a tool that is not round, a text or a surface;
// IMG_ERR_RANGE (with the failed check naming the coordinate) for a point
// at 64 inches or more; host failures as they come.
int img_form_rout(const dml_feat_struc &f, int lyr, img_rout *out);
// Packs a formed record (its codec record by subtype) onto the end of out.
int img_pack_rout(const img_rout &r, std::vector<uint8_t> *out);

// The byte of the traversal's first option by rout mode (0: pcb layers,
// value 1 gives 1; 1: 1; 2: panel layers, 0); false for another mode.
// second is the byte after it (mode 1 with a value other than 1 gives 1).
bool img_rout_mode_bytes(int mode, int value, uint8_t *first, uint8_t *second);
// A rout layer (host layer type 128) as the "edit" file of lyr_path:
// every hole, rout line and arc a record in traversal order, a surface of
// one island its edges in the geometry library's order. index is the
// layer's entry in the output record; rout_mode and value give the
// traversal's first bytes (img_rout_mode_bytes): 0 and the break flag for
// pcb layers, 2 and 0 for panel layers.
int img_write_rout_edit(int lyr, const std::string &lyr_path, int rout_mode, int value, int index,
                        img_arg_struc &a);
