// Exports of the VRML scene writer (tav_vrml.cpp, tav_vrml_comps.cpp): one
// step as a VRML 1.0 scene, and the external viewer for such a scene. The
// writer takes plain arguments, not the output parameter record.
#pragma once

extern "C" {
// Writes step stpid as a VRML 1.0 scene to path (created or replaced): the
// header, two lights, the site include file, the stroke font of the labels,
// the board as a slab of its thickness and the components of side 1 (top
// only), 2 (bottom only) or both (any other value), with their pins when pins
// is set and a label of label_mode (dml__eda_get_comp_disp_name); active_only
// leaves out inactive components. Site files: <site>/all/eda/all/vrml_inc.wrl
// and the first of $HOME/eda/all/vrml_attrs, <site>/sys/eda/all/vrml_attrs,
// <site>/all/eda/all/vrml_attrs. Status 315001 (failed check, file not
// opened), 315002 (memory), 315003 (a site file cannot be opened), 315006,
// 315007, 315008 (bad integer, integer out of limits, unknown option in the
// attributes file); host statuses pass through. A stop gives 0 and the scene
// completed with the components written so far (no file when nothing was
// written); a failure leaves no file.
int tav__vrml_output(int stpid, int side, unsigned char pins, const char *path, int label_mode,
                     unsigned char active_only);
// Shows the scene at path in the viewer of the configuration key
// "eda_vrml_viewer" (default "vrweb -remote"), run in the background with
// the path as one shell-quoted argument; a path ending in ".Z" is
// uncompressed into a temporary file first. A path longer than 512
// characters, or a command line longer than 1023, is refused (315001).
int tav__vrml_view_file(const char *path);
}
