// Build settings: the values the makers choose when the program is built. The production and
// the test-platform executables link different definitions of these functions.
#pragma once

#include <string_view>

namespace vq::settings {

std::string_view platform_host();     // host of the panel pages and of the sign-in API
std::string_view api_base();          // "https://" + host, no trailing "/"
std::string_view platform_domain();   // bare domain under which the platform host lies
std::string_view second_host();       // the makers' second product host
std::string_view installer_signer();  // empty: no installer is accepted
std::string_view extra_ca_file();     // PEM file to trust besides the system store; empty: none
// PEM roots an installer's code signature may chain to besides the system store; empty: none.
std::string_view installer_ca_file();
bool test_build();

}  // namespace vq::settings
