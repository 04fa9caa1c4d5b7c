// Rotation tables of design centres on disk: one structured text file per
// design centre under the library job's "user/rntables", read into and
// written from the job database's tables; listing, adding, renaming, deleting.
#pragma once

enum {
  ROT_ERR_INTERNAL = 804001,   // failed check; a refused name; a design centre without its folder
};

extern "C" {
// The design centres (folder names, sorted): free with gen__str_list_text_free.
int tav__rot_get_design_centers(char ***list, int *count);
int tav__rot_dc_exists(const char *dc_name, unsigned char *exists);
// A new design centre with an empty table of that type and part-number
// choice (DML_ROT_*), written at once. An existing one is refused.
int tav__rot_add_dc(const char *dc_name, int type, int pn_by);
int tav__rot_read_rn_table(int table);
int tav__rot_write_rn_table(int table);
// Refused (nothing changes) for the same name or an existing new name.
int tav__rot_rename_dc(const char *old_name, const char *new_name);
int tav__rot_delete_dc(const char *dc_name);
}
