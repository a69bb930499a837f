#ifndef QUORVEL_CLIENT_SERVICE_ROOT_H_
#define QUORVEL_CLIENT_SERVICE_ROOT_H_

#include <string>
#include <string_view>

namespace quorvel {

/// The root address of the Quorvel service: QUORVEL_SERVICE_URL when it is set
/// and not empty, else the root compiled into the library; trailing slashes
/// removed either way.
std::string ServiceRoot();

/// The base addresses of the two environments: the root followed by "/api"
/// and by "/api-test".
std::string ProductionBaseURL();
std::string TestBaseURL();

/// `text` without its trailing "/" characters.
std::string_view TrimTrailingSlashes(std::string_view text);

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_SERVICE_ROOT_H_
