#ifndef QUORVEL_CLIENT_CONFIGURATION_H_
#define QUORVEL_CLIENT_CONFIGURATION_H_

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "client/http_transport.h"
#include "client/result.h"
#include "client/retry_policy.h"

namespace quorvel {

struct ServerVariable {
  std::string Description;
  std::string DefaultValue;
  std::vector<std::string> EnumValues;  // empty: any value is allowed
};

struct ServerConfiguration {
  std::string URL;  // may hold "{name}" placeholders
  std::string Description;
  std::map<std::string, ServerVariable> Variables;
};

using ServerVariables = std::map<std::string, std::string>;
using ServerIndices = std::map<std::string, int>;
using OperationServerVariables = std::map<std::string, ServerVariables>;

/// An ordered server list, indexed from 0.
class ServerConfigurations : public std::vector<ServerConfiguration> {
 public:
  using std::vector<ServerConfiguration>::vector;

  /// The address of entry `index` with its placeholders filled from
  /// `variables` (may be null) or their defaults.
  Result<std::string> URL(int index, const ServerVariables* variables) const;
};

struct BasicAuth {
  std::string UserName;
  std::string Password;
};

/// A value placed in a call context. Readers check its type, so a value of
/// the wrong type is reported rather than misread.
using ContextValue = std::variant<bool, int, double, std::string, BasicAuth, ServerIndices,
                                  ServerVariables, OperationServerVariables>;

/// The type name of a context value as messages print it ("int", "string",
/// "map[string]int", ...).
std::string TypeName(const ContextValue& value);

/// A key of a call context.
class ContextKey {
 public:
  constexpr explicit ContextKey(std::string_view name) : name_(name) {}
  constexpr std::string_view Name() const { return name_; }
  std::string String() const { return "auth " + std::string(name_); }

 private:
  std::string_view name_;
};

inline constexpr ContextKey ContextBasicAuth{"basic"};
inline constexpr ContextKey ContextServerIndex{"serverIndex"};
inline constexpr ContextKey ContextOperationServerIndices{"serverOperationIndices"};
inline constexpr ContextKey ContextServerVariables{"serverVariables"};
inline constexpr ContextKey ContextOperationServerVariables{"serverOperationVariables"};

/// The values that travel with one call: credentials and server choices.
class Context {
 public:
  Context& Set(ContextKey key, ContextValue value) {
    values_.insert_or_assign(std::string(key.Name()), std::move(value));
    return *this;
  }
  const ContextValue* Value(ContextKey key) const {
    auto found = values_.find(key.Name());
    return found == values_.end() ? nullptr : &found->second;
  }

 private:
  std::map<std::string, ContextValue, std::less<>> values_;
};

Result<int> getServerIndex(const Context& ctx);
Result<int> getServerOperationIndex(const Context& ctx, std::string_view endpoint);
/// Null when the context names no variables.
Result<const ServerVariables*> getServerVariables(const Context& ctx);
Result<const ServerVariables*> getServerOperationVariables(const Context& ctx,
                                                           std::string_view endpoint);

/// The settings every request reads.
struct Configuration {
  std::string Host;    // replaces the host of every request address when set
  std::string Scheme;  // replaces the scheme of every request address when set
  std::map<std::string, std::string> DefaultHeader;
  std::string UserAgent;
  bool Debug = false;  // dumps requests and answers to standard error
  ServerConfigurations Servers;
  std::map<std::string, ServerConfigurations, std::less<>> OperationServers;
  std::shared_ptr<HttpTransport> HTTPClient;
  RetryPolicy Retry;  // nothing is retried by default

  /// The base address of operation `endpoint` for a call with `ctx` (may be
  /// null: then index 0 without variables).
  Result<std::string> ServerURLWithContext(const Context* ctx, std::string_view endpoint) const;
};

/// Settings with the production (index 0) and test (index 1) servers.
Configuration NewConfiguration();

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_CONFIGURATION_H_
