// SHA-256 of a byte range as lower-case hex, for golden digests. Tests that
// include this link OpenSSL::Crypto (on Windows the system's bcrypt).
#pragma once

#if defined(_WIN32)
#include <windows.h>
#include <bcrypt.h>
#else
#include <openssl/evp.h>
#endif

#include <cstddef>
#include <cstdio>
#include <string>

namespace tarvoku::test {

inline std::string sha256_hex(const void* data, std::size_t size) {
  unsigned char digest[64];
  unsigned int length = 0;
#if defined(_WIN32)
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) == 0) {
    if (BCryptHash(algorithm, nullptr, 0, static_cast<PUCHAR>(const_cast<void*>(data)),
                   static_cast<ULONG>(size), digest, 32) == 0) {
      length = 32;
    }
    BCryptCloseAlgorithmProvider(algorithm, 0);
  }
#else
  EVP_Digest(data, size, digest, &length, EVP_sha256(), nullptr);
#endif
  std::string hex;
  char byte[3];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(byte, sizeof byte, "%02x", digest[i]);
    hex += byte;
  }
  return hex;
}

}  // namespace tarvoku::test
