// Page checksums of job files: an SQLite VFS over the system's one, made the
// process default at start-up. A database whose header reserves 8 bytes per
// page (job files since their format 2; a new one is opened with the URI
// parameter tav_cksum=1) gets a checksum of each page in those bytes when the
// page is written, and a read of a page whose bytes do not
// match fails with SQLITE_IOERR_DATA. Other files pass through unchanged;
// the write-ahead log keeps SQLite's own frame checksums.
#include <sqlite3.h>

#include <cstdint>
#include <cstring>

#include "dml/dml_int.h"

namespace {
constexpr int CKSUM_BYTES = 8;

sqlite3_vfs *base_vfs = nullptr;

struct ck_file {
  sqlite3_file head;      // pMethods: ck_io once the file below is open
  sqlite3_file *below;    // the system's file, right after this struct
  bool main_db;
  bool on;                // the header reserves the checksum bytes
  int page;               // page size of the header
};

// Four independent lanes over the page, so that the multiplies overlap, then
// the bytes left (fewer than 32) word by word, folded into one.
uint64_t page_sum(const unsigned char *p, int n) {
  uint64_t lane[4] = {0x6A09E667F3BCC908ull, 0xBB67AE8584CAA73Bull, 0x3C6EF372FE94F82Bull, 0xA54FF53A5F1D36F1ull};
  int i = 0;
  for (; i + 32 <= n; i += 32)
    for (int k = 0; k < 4; k++) {
      uint64_t w;
      std::memcpy(&w, p + i + 8 * k, 8);
      lane[k] = (lane[k] ^ w) * 0xFF51AFD7ED558CCDull;
      lane[k] ^= lane[k] >> 32;
    }
  for (int k = 0; i < n; i += 8, k++) {
    uint64_t w = 0;
    std::memcpy(&w, p + i, static_cast<size_t>(n - i < 8 ? n - i : 8));
    lane[k] = (lane[k] ^ w) * 0xFF51AFD7ED558CCDull;
    lane[k] ^= lane[k] >> 32;
  }
  uint64_t h = static_cast<uint64_t>(n);
  for (uint64_t l : lane) {
    h = (h ^ l) * 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 29;
  }
  return h;
}

// The checksum state from the first bytes of the file (offset 0, at least 100).
void from_header(ck_file *f, const unsigned char *p) {
  if (std::memcmp(p, "SQLite format 3", 16) != 0) {
    f->on = false;
    return;
  }
  int size = (p[16] << 8) | p[17];
  f->page = size == 1 ? 65536 : size;
  f->on = p[20] == CKSUM_BYTES;
}

// page -1: a new file opened to keep checksums, whose page size is known
// once its first page is written (pages may be written before the first).
bool is_page(const ck_file *f, int amt, sqlite3_int64 off) {
  if (!f->main_db || !f->on || amt < 512 || off % amt != 0) return false;
  return f->page == -1 ? (amt & (amt - 1)) == 0 && amt <= 65536 : amt == f->page;
}

sqlite3_file *below(sqlite3_file *f) { return reinterpret_cast<ck_file *>(f)->below; }

int ck_close(sqlite3_file *f) { return below(f)->pMethods->xClose(below(f)); }

int ck_read(sqlite3_file *pf, void *buf, int amt, sqlite3_int64 off) {
  ck_file *f = reinterpret_cast<ck_file *>(pf);
  int rc = f->below->pMethods->xRead(f->below, buf, amt, off);
  if (rc != SQLITE_OK) return rc;
  auto *p = static_cast<unsigned char *>(buf);
  if (f->main_db && off == 0 && amt >= 100) from_header(f, p);
  if (is_page(f, amt, off)) {
    uint64_t want = page_sum(p, amt - CKSUM_BYTES), have;
    std::memcpy(&have, p + amt - CKSUM_BYTES, CKSUM_BYTES);
    if (want != have) return SQLITE_IOERR_DATA;
  }
  return SQLITE_OK;
}

int ck_write(sqlite3_file *pf, const void *buf, int amt, sqlite3_int64 off) {
  ck_file *f = reinterpret_cast<ck_file *>(pf);
  // SQLite leaves the reserved bytes of its page buffers to the VFS
  auto *p = static_cast<unsigned char *>(const_cast<void *>(buf));
  if (f->main_db && off == 0 && amt >= 100) from_header(f, p);
  if (is_page(f, amt, off)) {
    uint64_t sum = page_sum(p, amt - CKSUM_BYTES);
    std::memcpy(p + amt - CKSUM_BYTES, &sum, CKSUM_BYTES);
  }
  return f->below->pMethods->xWrite(f->below, buf, amt, off);
}

int ck_truncate(sqlite3_file *f, sqlite3_int64 size) { return below(f)->pMethods->xTruncate(below(f), size); }
int ck_sync(sqlite3_file *f, int flags) { return below(f)->pMethods->xSync(below(f), flags); }
int ck_size(sqlite3_file *f, sqlite3_int64 *size) { return below(f)->pMethods->xFileSize(below(f), size); }
int ck_lock(sqlite3_file *f, int l) { return below(f)->pMethods->xLock(below(f), l); }
int ck_unlock(sqlite3_file *f, int l) { return below(f)->pMethods->xUnlock(below(f), l); }
int ck_reserved(sqlite3_file *f, int *out) { return below(f)->pMethods->xCheckReservedLock(below(f), out); }
int ck_control(sqlite3_file *f, int op, void *arg) {
  if (op == SQLITE_FCNTL_MMAP_SIZE) {   // pages are read through xRead, where they are checked
    if (arg) *static_cast<sqlite3_int64 *>(arg) = 0;
    return SQLITE_OK;
  }
  return below(f)->pMethods->xFileControl(below(f), op, arg);
}
int ck_sector(sqlite3_file *f) { return below(f)->pMethods->xSectorSize(below(f)); }
int ck_device(sqlite3_file *f) { return below(f)->pMethods->xDeviceCharacteristics(below(f)); }
int ck_shm_map(sqlite3_file *f, int pg, int sz, int extend, void volatile **pp) {
  return below(f)->pMethods->xShmMap(below(f), pg, sz, extend, pp);
}
int ck_shm_lock(sqlite3_file *f, int offset, int n, int flags) {
  return below(f)->pMethods->xShmLock(below(f), offset, n, flags);
}
void ck_shm_barrier(sqlite3_file *f) { below(f)->pMethods->xShmBarrier(below(f)); }
int ck_shm_unmap(sqlite3_file *f, int del) { return below(f)->pMethods->xShmUnmap(below(f), del); }
int ck_fetch(sqlite3_file *, sqlite3_int64, int, void **pp) {
  *pp = nullptr;   // no memory-mapped pages: every page is read, and checked
  return SQLITE_OK;
}
int ck_unfetch(sqlite3_file *, sqlite3_int64, void *) { return SQLITE_OK; }

const sqlite3_io_methods ck_io = {3,          ck_close,     ck_read,        ck_write,     ck_truncate, ck_sync,
                                  ck_size,    ck_lock,      ck_unlock,      ck_reserved,  ck_control,  ck_sector,
                                  ck_device,  ck_shm_map,   ck_shm_lock,    ck_shm_barrier, ck_shm_unmap,
                                  ck_fetch,   ck_unfetch};

int ck_open(sqlite3_vfs *, const char *name, sqlite3_file *pf, int flags, int *out_flags) {
  ck_file *f = reinterpret_cast<ck_file *>(pf);
  f->head.pMethods = nullptr;
  f->on = false;
  f->page = 0;
  f->below = reinterpret_cast<sqlite3_file *>(f + 1);
  f->main_db = (flags & SQLITE_OPEN_MAIN_DB) != 0;
  int rc = base_vfs->xOpen(base_vfs, name, f->below, flags, out_flags);
  if (f->below->pMethods) {
    f->head.pMethods = &ck_io;
    if (f->main_db && rc == SQLITE_OK) {
      unsigned char h[100];
      if (f->below->pMethods->xRead(f->below, h, sizeof h, 0) == SQLITE_OK) from_header(f, h);
      else if (name && sqlite3_uri_boolean(name, "tav_cksum", 0)) f->on = true, f->page = -1;
    }
  }
  return rc;
}

int ck_delete(sqlite3_vfs *, const char *name, int sync) { return base_vfs->xDelete(base_vfs, name, sync); }
int ck_access(sqlite3_vfs *, const char *name, int flags, int *out) {
  return base_vfs->xAccess(base_vfs, name, flags, out);
}
int ck_full(sqlite3_vfs *, const char *name, int n, char *out) { return base_vfs->xFullPathname(base_vfs, name, n, out); }
void *ck_dlopen(sqlite3_vfs *, const char *name) { return base_vfs->xDlOpen(base_vfs, name); }
void ck_dlerror(sqlite3_vfs *, int n, char *msg) { base_vfs->xDlError(base_vfs, n, msg); }
void (*ck_dlsym(sqlite3_vfs *, void *h, const char *sym))(void) { return base_vfs->xDlSym(base_vfs, h, sym); }
void ck_dlclose(sqlite3_vfs *, void *h) { base_vfs->xDlClose(base_vfs, h); }
int ck_random(sqlite3_vfs *, int n, char *out) { return base_vfs->xRandomness(base_vfs, n, out); }
int ck_sleep(sqlite3_vfs *, int us) { return base_vfs->xSleep(base_vfs, us); }
int ck_time(sqlite3_vfs *, double *t) { return base_vfs->xCurrentTime(base_vfs, t); }
int ck_last_error(sqlite3_vfs *, int n, char *msg) {
  return base_vfs->xGetLastError ? base_vfs->xGetLastError(base_vfs, n, msg) : 0;
}
int ck_time64(sqlite3_vfs *, sqlite3_int64 *t) { return base_vfs->xCurrentTimeInt64(base_vfs, t); }

sqlite3_vfs ck_vfs = {2,        0,           0,         nullptr,   "tav-checksum", nullptr,  ck_open,
                      ck_delete, ck_access,  ck_full,   ck_dlopen, ck_dlerror,     ck_dlsym, ck_dlclose,
                      ck_random, ck_sleep,   ck_time,   ck_last_error, ck_time64,  nullptr,  nullptr,
                      nullptr};

const bool registered = [] {
  base_vfs = sqlite3_vfs_find(nullptr);
  if (!base_vfs) return false;
  ck_vfs.szOsFile = static_cast<int>(sizeof(ck_file)) + base_vfs->szOsFile;
  ck_vfs.mxPathname = base_vfs->mxPathname;
  return sqlite3_vfs_register(&ck_vfs, 1) == SQLITE_OK;
}();
} // namespace

int dml_cksum_reserve(sqlite3 *db) {
  int n = CKSUM_BYTES;
  if (!registered || sqlite3_file_control(db, "main", SQLITE_FCNTL_RESERVE_BYTES, &n) != SQLITE_OK)
    return dml_fail(DML_ERR_IO, "cannot reserve the page checksums of a job file");
  return 0;
}

bool dml_cksum_kept(sqlite3 *db) {
  int n = -1;
  return registered && sqlite3_file_control(db, "main", SQLITE_FCNTL_RESERVE_BYTES, &n) == SQLITE_OK &&
         n == CKSUM_BYTES;
}
