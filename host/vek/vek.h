// Product services: the site folder and database root the host program
// sets, product texts (title, version) as settings, the library-job lock and
// job look-ups under the database root. No job data lives here (see dml/).
#pragma once
#include <cstddef>

extern "C" {

// ---- folders set by the host program ---------------------------------------
// The site folder holds hooks/, installation data and the config file
// "tav.conf"; default "." until set. The database root holds one folder per
// job; default "./tavdb".
int vek__set_site_dir(const char *path);
const char *vek__get_site_dir(void);
int vek__set_db_root(const char *path);
const char *vek__get_db_root(void);

// Full path of a file or folder of the site folder: kind 0 gives
// "<site>/<rel>" (e.g. rel "hooks/lyr_rule"). path holds size bytes;
// GEN_ERR_INTERNAL when it does not fit.
int vek__fwutil_get_dir(int kind, const char *rel, char *path, size_t size);

// ---- product texts and folders ------------------------------------------
// Folder of the product's programs and data for a translator or "all": the
// setting "epath" (configuration key), else the site folder. Callers append
// "/<name>/...".
const char *vek__ver_get_epath(const char *name);
// The site folder followed by sub (e.g. "/sys").
const char *vek__ver_get_root(const char *sub);
// Temporary directory of the product (gen__tamix_get_tmp), copied into
// buffer (GEN_PATH_MAX bytes) when given; sub is the caller's name, unused.
const char *vek__ver_get_tmp(const char *sub, char *buffer);
// Product title, setting "product_title" (default "CAM"); kind is the
// caller's form (all forms give the title).
const char *vek__ver_get_title(int kind);
// Window title around text: text, then the product version (a blank in
// between unless text ends with one), e.g. "IPC 356 OUTPUT. 0.1.0".
const char *vek__ver_get_win_title(const char *text);
// Version, setting "product_version" (default the library's version
// "0.1.0"): texts of major, minor and patch number and the whole version
// (each at least 16 bytes), and the numbers; every pointer may be nullptr.
int vek__ver_get_version(char *major_text, char *minor_text, char *patch_text, char *full_text,
                         char *reserved, int *major, int *minor, int *patch);
// Patch identifier, setting "product_patch_id" (default "").
const char *vek__ver_get_patch_id(void);
// Direct-access mode (a database is a plain directory): setting
// "direct_access", default on. mode is the caller's code, unused.
int vek__ver_is_direct_access(int mode);

// ---- library-job lock -----------------------------------------------------
// In-process lock of (job, part): lock gives GEN_ERR_LOCKED when another
// holder owns it; the same owner (app) may take it again (counted).
int vek__lock_lock(int app, int wait, int kind, const char *job, const char *part, int flag);
int vek__lock_unlock(int app, int kind, const char *job, const char *part, int flag);

// ---- jobs and databases ---------------------------------------------------
struct vek_job_struc {
  char name[65];
  char path[1025];   // "<db root>/<name>"
  char db[257];      // database name
};
// Job named name under the database root: GEN_ERR_NOT_FOUND when its folder
// does not exist.
int vek__fwutil_find_job(const char *name, struct vek_job_struc *job);
// Names of the host's databases (one: the database root's folder name).
// Free with gen__str_list_text_free.
int vek__fwutil_db_list(int flag, char ***names, int *count);
// Forms (kind 2) and flows (kind 3) of a job: the folders under
// "<job>/forms" or "<job>/flows", sorted. list is one block (gen__mem_free).
struct vek_list_filter_struc {
  char name_parent[65];  // job name
  int kind;              // 2 forms, 3 flows
};
struct vek_list_entry_struc {
  char name[257];
};
int vek__fwutil_get_list(int kind, const struct vek_list_filter_struc *filter, int flag,
                         struct vek_list_entry_struc **list, int *count);

} // extern "C"
