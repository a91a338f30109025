#include "platform/CryptoLibrary.h"

#include <gcrypt.h>

namespace zd::CryptoLibrary {

void initialiseBeforeThreads()
{
    // Runs libgcrypt's global start to its end on this thread. The libraries that use it later
    // (the Secret Service client, the audio module's SSH protocol) then find it started and only
    // add their own settings: the secure memory and handlers they ask for stay theirs to set.
    gcry_check_version(nullptr);
}

} // namespace zd::CryptoLibrary
