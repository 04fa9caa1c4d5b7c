// Rout writer of the photoplot writer library: the lines and arcs of one
// layer of an output record's step written as a Wessel, Posalux or TruDrill
// rout program (format 27, 28 or 29 of the record).
#pragma once

struct tav_out_params_struc;   // records/tav_out.h

// Status codes of the rout writer (module 73).
enum {
  WR_ROUT_ERR_INTERNAL = 73001,   // bad record, layer index, layer or format
  WR_ROUT_ERR_NAME = 73002,       // the file name would leave the output folder
  WR_ROUT_ERR_RANGE = 73003       // a position, radius or tool the dialect cannot hold
};

extern "C" {
// Writes layer entry layer_index of out (a layer of out->stpid, found by its
// name) to <out->dir_path>/<file_name> in the dialect of out->format:
// - Wessel (27): tool diameters as M39 lines (tenths of a millimetre), then
//   per tool T, an M00 move and M15; rout moves as increments in hundredths
//   of a millimetre; arcs by M17 (centre) or M16 (radius with direction and
//   big/small words), full circles by M16 with Y-2 around the centre.
// - Posalux (28): inches with a decimal point; a D tool table, G00 moves,
//   M15/M16 around every chain, G01 lines, G02/G03 arcs with I/J, full
//   circles by G32/G33 with their A radius, M30.
// - TruDrill (29): as Posalux with a C tool table; a full circle is two half
//   circles.
// Posalux and TruDrill arcs of more than half a turn are written in two
// halves, since their readers take the short way round. Pads, surfaces and
// texts of the layer are not written. The file is written through a
// temporary name and takes its name only when complete; on failure nothing
// is left. file_name must be a plain name inside the folder (no '/', not
// "." or ".."): WR_ROUT_ERR_NAME otherwise, raised as a user error.
int tav__rout_output(const tav_out_params_struc *out, int layer_index, const char *file_name);
}
