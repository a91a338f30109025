#pragma once

namespace zd::CryptoLibrary {

// Initialises libgcrypt, which the keychain reaches through the Secret Service client (its
// encrypted session) and which other libraries of the process (the audio module's network
// protocols) initialise as they load. libgcrypt's own start is not safe against a second thread:
// while one thread is inside it, another that uses the library finds it "non-operational" and the
// process aborts. Call first in main(), before any thread exists; later calls do nothing.
void initialiseBeforeThreads();

} // namespace zd::CryptoLibrary
