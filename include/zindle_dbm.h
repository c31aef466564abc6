// Berkeley DB's ndbm interface (dbm_open, dbm_fetch, dbm_store, dbm_delete,
// dbm_firstkey, dbm_nextkey, dbm_close, dbm_error), without the old
// single-database names that <db.h> also defines as macros (`fetch`, `store`,
// `delete`, ...), which would break ordinary C++ code included after it.
// A database named N lives in the file N.db.
#pragma once

#ifndef DB_DBM_HSEARCH
#define DB_DBM_HSEARCH 1
#endif
#include <db.h>

#undef dbminit
#undef delete
#undef fetch
#undef firstkey
#undef nextkey
#undef store
#undef hcreate
#undef hdestroy
#undef hsearch
