// SHA-256 (FIPS 180-4): the digest that script chunks are checked against before they are loaded.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pym {

using Sha256Digest = std::array<uint8_t, 32>;

Sha256Digest Sha256(const void* data, size_t size);

}  // namespace pym
