// Status codes of the "Image" archive writer (module 67, below the DPF
// writer's 67500) that its aperture and rout passes return; the messages
// are the registry's. Nothing else lives here.
#pragma once

enum {
  IMG_ERR_INTERNAL = 67001,   // failed internal check; short writes
  IMG_ERR_OPEN = 67002,       // a file of the temporary tree cannot be opened
  IMG_ERR_RANGE = 67006,      // a coordinate or size the archive cannot hold
  IMG_ERR_ROUT_TOOL = 67008,  // a rout feature of a square or special tool, or a text
};
