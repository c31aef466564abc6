// fcntl locks on the database's lock file: a shared (read) lock while a search or append open
// reads the index file and the split, an exclusive (write) lock while a build installs a new
// index.  Locks are waited for (F_SETLKW) and cover the whole file.
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "eintr.h"
#include "stridx_internal.h"
#include "stridx_report.h"

namespace {

zind_lock* new_lock(const char* dir, const char* file) {
  auto* lk = static_cast<zind_lock*>(std::calloc(1, sizeof(zind_lock)));
  if (lk == nullptr) {
    zind::report_sys("new_lock", "malloc", "can't allocate new lock structure: ");
    return nullptr;
  }
  if (!_zindFileOpen(dir, file, "w+", 1, &lk->fp)) {
    zind::report_sys("new_lock", "_zindFileOpen", "can't open lock file: ");
    std::free(lk);
    return nullptr;
  }
  lk->lock.l_whence = SEEK_SET;
  lk->lock.l_start = 0;
  lk->lock.l_len = 0;
  return lk;
}

zind_lock* take_lock(const char* func, const char* dir, const char* file, short type) {
  zind_lock* lk = new_lock(dir, file);
  if (lk == nullptr) {
    zind::report(func, "can't create new lock.\n");
    return nullptr;
  }
  lk->lock.l_type = type;
  if (retry_eintr([lk] { return ::fcntl(fileno(lk->fp), F_SETLKW, &lk->lock); }) == -1) {
    zind::report_sys(func, "fcntl", "can't lock file: ");
    std::fclose(lk->fp);
    std::free(lk);
    return nullptr;
  }
  return lk;
}

}  // namespace

zind_lock* _zindLockShared(const char* dir, const char* file) {
  return take_lock("_zindLockShared", dir, file, F_RDLCK);
}

zind_lock* _zindLockExclusive(const char* dir, const char* file) {
  return take_lock("_zindLockExclusive", dir, file, F_WRLCK);
}

int _zindUnlock(zind_lock** lock) {
  if (lock == nullptr || *lock == nullptr) return 1;
  zind_lock* lk = *lock;
  int ok = 1;
  lk->lock.l_type = F_UNLCK;
  if (::fcntl(fileno(lk->fp), F_SETLKW, &lk->lock) == -1) {
    zind::report_sys("_zindUnlock", "fcntl", "can't unlock file: ");
    ok = 0;
  }
  std::fclose(lk->fp);
  std::free(lk);
  *lock = nullptr;
  return ok;
}
