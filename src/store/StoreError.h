#pragma once

#include "base/Error.h"

namespace zd {

// A failure of the object store.
class StoreError : public Error {
public:
    using Error::Error;
};

} // namespace zd
