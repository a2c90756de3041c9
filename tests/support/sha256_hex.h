// SHA-256 of a byte range as lower-case hex, for golden digests. Tests that
// include this link OpenSSL::Crypto.
#pragma once

#include <openssl/evp.h>

#include <cstddef>
#include <cstdio>
#include <string>

namespace tarvoku::test {

inline std::string sha256_hex(const void* data, std::size_t size) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data, size, digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  char byte[3];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(byte, sizeof byte, "%02x", digest[i]);
    hex += byte;
  }
  return hex;
}

}  // namespace tarvoku::test
