#pragma once
// Percent-encoding of text that goes inside an address (RFC 3986, 2.1): the
// credentials of a stream address, and the same form again wherever such an
// address has to be recognised (masking a password in a diagnosis).
#include <string>
#include <string_view>

namespace mv {

// Every byte but the unreserved ones (ASCII letters, digits and "-._~") as "%"
// and two capital hexadecimal digits; UTF-8 text is encoded byte by byte.
std::string percent_encoded(std::string_view text);

}  // namespace mv
