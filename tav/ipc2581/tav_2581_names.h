// Names that the IPC-2581 reader and writer share: texts of this system's own
// that a document carries where the schema has no element for them. Nothing
// else lives here.
#pragma once

// Textual characteristics of a BomItem naming a reference designator that no
// Component of the document carries (the schema lets RefDes name Components only).
#define I2581_UNPLACED_REFDES "UNPLACED_REFDES"
#define I2581_UNPLACED_REFDES_NO_POP "UNPLACED_REFDES_NOT_POPULATED"
