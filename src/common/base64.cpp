#include "common/base64.h"

#include <openssl/evp.h>

#include <vector>

namespace pravel {

std::string base64(const std::string& bytes) {
    // Four characters for every three bytes begun, and the terminating NUL EVP writes.
    std::vector<unsigned char> out(4 * ((bytes.size() + 2) / 3) + 1);
    const int length =
        EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                        static_cast<int>(bytes.size()));
    return std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(length));
}

}  // namespace pravel
