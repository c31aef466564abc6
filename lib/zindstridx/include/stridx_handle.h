// An owned string index handle: closed and freed when the owner goes.
//
//   unique_stridx h(zindNewStrIdx());
//   if (!h || !zindOpenStrIdx(h.get(), dir, STRIDX_SEARCH)) ...
//   zindSearchExact(h.get(), ...);
#ifndef PAGESIFT_ZINDSTRIDX_STRIDX_HANDLE_H
#define PAGESIFT_ZINDSTRIDX_STRIDX_HANDLE_H

#include <memory>

#include "zindstridx.h"

struct stridx_handle_closer {
  void operator()(zind_stridx_handle *h) const {
    zindCloseStrIdx(h);
    zindFreeStrIdx(&h);
  }
};

using unique_stridx = std::unique_ptr<zind_stridx_handle, stridx_handle_closer>;

#endif  // PAGESIFT_ZINDSTRIDX_STRIDX_HANDLE_H
