// IPC-2581 reader: handlers of nets, component attributes and bills of materials.
// Nets and BOM items are not read yet: every handler accepts its element and does nothing,
// so the walk visits the whole document. Attribute handlers of general use are in tav_i2581.cpp.
#include "ipc2581/tav_i2581_int.h"

int i2581_start_bom(void) { return 0; }
int i2581_end_bom_header(void) { return 0; }
int i2581_start_bom_item(void) { return 0; }
int i2581_end_bom_item(void) { return 0; }
int i2581_start_refdes(void) { return 0; }
int i2581_start_logical_net(void) { return 0; }
int i2581_start_logical_net_pin(void) { return 0; }
int i2581_start_phy_net(void) { return 0; }
int i2581_start_phy_net_point(void) { return 0; }
int i2581_get_net(const char *, int *netid) {
  if (netid) *netid = -1;
  return 0;
}
