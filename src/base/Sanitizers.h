#pragma once

// ZD_ADDRESS_SANITIZER is defined where this file is compiled with AddressSanitizer. GCC says so
// with a macro of its own; clang, which builds the fuzz targets, only through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define ZD_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZD_ADDRESS_SANITIZER 1
#endif
#endif
