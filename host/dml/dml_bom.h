// Bills of materials: entities of type 25 ("bom") of a step, with a header,
// customer parts (items) and reference designators. A step's current BOM is
// its property "effect_bomid". Include dml/dml_eda.h.
#pragma once

// Texts of a BOM are offsets into its text pool; -1 means no text.
struct dml_bom_cp_struc {       // one item: a customer part
  int cpn;                      // customer part number
  int pkg;                      // package
  int ipn;                      // internal part number
  int num_descs;
  const int *descs;             // description texts
  double quantity;
};
struct dml_bom_rd_struc {       // one reference designator
  int name;
  int cpn;                      // its customer part number
  unsigned char no_pop;         // 1: not populated
};
struct dml_bom_struc {
  int id;
  char name[65];
  int revision;
  const char *pool;
  int pool_size;
  int num_cps;
  dml_bom_cp_struc *cps;
  int num_rds;
  dml_bom_rd_struc *rds;
};

extern "C" {
int dml__bom_get(int bomid, dml_bom_struc **bom);
const char *dml__bom_text(int bomid, int offset);    // "" for -1, null outside the pool
// Header: a name, the revision; the ints are 0 for every caller.
int dml__bom_add_header(int bomid, const char *name, int reserved1, int reserved2,
                        const char *revision, int reserved3, int reserved4);
// Each text comes with an original spelling (may be empty) and a flag word (0).
int dml__bom_add_rd_cpn(int bomid, const char *rd, const char *rd_orig, int rd_flags,
                        const char *cpn, const char *cpn_orig, int cpn_flags, int no_pop);
int dml__bom_add_cp(int bomid, const char *cpn, const char *cpn_orig, int cpn_flags,
                    const char *pkg, const char *pkg_orig, int pkg_flags,
                    const char *ipn, const char *ipn_orig, int ipn_flags,
                    const char *const *descs, int reserved1, int reserved2, int num_descs,
                    double quantity, int reserved3, int reserved4, int reserved5);
int dml__bom_count_rd_cpn(int bomid, const char *cpn, int *count);
// Indexes of the reference designators of a customer part number, in BOM order,
// as a new array the caller frees with gen__mem_free (null when none).
int dml__bom_query_rd_cpn(int bomid, const char *cpn, int **indexes, int *count, int flag);
// Entry of a reference designator (-1 absent) and the item of its customer
// part number (-1 none).
int dml__bom_find_rd(int bomid, const char *rd, int *entry, int *part);
int dml__bom_find_cp(int bomid, int entry, int *part);
} // extern "C"
