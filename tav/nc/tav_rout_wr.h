// Rout writer: one rout layer of an output record's step written as a Wessel,
// Posalux or TruDrill rout program (format 27, 28 or 29 of the record), on
// the writer frame. The dialects' words are those of tav_nc_words.h; the
// checks of the record and the layer type are the dispatcher's (tav_out).
#pragma once

struct tav_out_params_struc;   // records/tav_out.h

// Status codes of the rout writer (module 73).
enum {
  WR_ROUT_ERR_INTERNAL = 73001,   // bad record, layer index, layer or format
  WR_ROUT_ERR_NAME = 73002,       // the file name would leave the output folder
  WR_ROUT_ERR_RANGE = 73003,      // a position, radius or tool the dialect cannot hold
  WR_ROUT_ERR_STOP = 73004,       // the user stopped the output
  WR_ROUT_ERR_NO_SIZE = 73005,    // a tool without a size
  WR_ROUT_ERR_NOT_ROUT = 73006    // features no rout program can hold (counted in the message)
};

extern "C" {
// Writes layer entry layer_index of out (a layer of out->stpid, found by its
// name) to <out->dir_path>/<file_name> in the dialect of out->format:
// - drill hits first: the round pads of the layer, one per hole, with the
//   tool of the pad's size;
// - then the rout chains: runs of connected lines and arcs of one tool and
//   one cutter compensation (the features' `.comp`), each opened by a move,
//   its compensation word and the tool down; a surface of one island without
//   holes is the chain of its outline, cut from the inside (compensation
//   right of the clockwise island) by a tool as wide as the island's
//   narrowest width (a slot's width, in any direction).
// - Wessel (27): tool diameters as M39 lines (tenths of a millimetre; a size
//   off that grid is written rounded with one warning per tool); T, an M00
//   move, M20 with the compensation, M15; rout moves as increments in
//   hundredths of a millimetre; arcs by M17 (centre) or M16 (radius with
//   direction and big/small words), full circles by M16 with Y-2.
// - Posalux (28): inches with a decimal point; a D tool table, G81 and the
//   holes, G00 moves, G40/G41/G42, M15/M16 around every chain, G01 lines,
//   G02/G03 arcs with I/J, full circles by G32/G33 with their A radius, M30.
// - TruDrill (29): as Posalux with a C tool table, the holes before the
//   first G00, and its own compensation words; a full circle is two halves.
// Posalux and TruDrill arcs of more than half a turn are written in two
// halves, since their readers take the short way round. A tool of no size
// is refused (WR_ROUT_ERR_NO_SIZE), and so is a layer with features no rout
// program can hold (texts, pads that are not round, surfaces with holes or
// of several islands: WR_ROUT_ERR_NOT_ROUT, naming the layer and the count);
// both are user errors and no file is written. Progress by features; a stop
// gives WR_ROUT_ERR_STOP. The file is written through a temporary name and
// takes its name only when complete; on failure or stop an earlier file of
// the name stays. file_name must be a plain name inside the folder (no '/',
// not "." or ".."): WR_ROUT_ERR_NAME otherwise, raised as a user error.
int tav__rout_output(const tav_out_params_struc *out, int layer_index, const char *file_name);
}
