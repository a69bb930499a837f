/*
 * Works out the base address of a request from the settings and the values in its call context.
 * ServerURLWithContext picks the server list, then asks the context readers for an index and
 * variables, and ServerConfigurations::URL fills the placeholders. The readers look at
 * per-operation values first and fall back to the general ones. A value of the wrong type ends the
 * lookup with a failure instead of a fallback.
 */
#include "client/configuration.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "client/service_root.h"

namespace quorvel {
namespace {

// The search goes on behind the inserted text, so a value that itself contains the placeholder is
// not expanded again: "{a}" replaced by "x{a}" ends as "x{a}". `from` must not be empty; the
// callers pass at least the two braces.
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

std::string TypeName(const ContextValue& value) {
  static constexpr std::string_view kNames[] = {"bool",
                                                "int",
                                                "float64",
                                                "string",
                                                "quorvel.BasicAuth",
                                                "map[string]int",
                                                "map[string]string",
                                                "map[string]map[string]string"};
  // This checks the count, not the order: a new alternative in ContextValue needs its name at the
  // same position, because the variant's index picks it.
  static_assert(std::size(kNames) == std::variant_size_v<ContextValue>);
  return std::string(kNames[value.index()]);
}

Result<std::string> ServerConfigurations::URL(int index, const ServerVariables* variables) const {
  if (index < 0 || static_cast<size_t>(index) >= size()) {
    // The bound is the last valid index, so an empty list reports "out of range -1".
    return Fail(fmt::format("index {} out of range {}", index, static_cast<int>(size()) - 1));
  }
  const ServerConfiguration& server = (*this)[index];
  std::string url = server.URL;
  for (const auto& [name, variable] : server.Variables) {
    const std::string placeholder = "{" + name + "}";
    auto given = variables ? variables->find(name) : ServerVariables::const_iterator();
    // The null check must come first: without variables `given` is a default-made iterator that
    // must not be compared. A default value is not checked against EnumValues.
    if (variables == nullptr || given == variables->end()) {
      url = ReplaceAll(std::move(url), placeholder, variable.DefaultValue);
      continue;
    }
    const auto& allowed = variable.EnumValues;
    if (!allowed.empty() &&
        std::find(allowed.begin(), allowed.end(), given->second) == allowed.end()) {
      return Fail(
          fmt::format("the variable {} in the server URL has invalid value {}. Must be [{}]", name,
                      given->second, fmt::join(allowed, " ")));
    }
    url = ReplaceAll(std::move(url), placeholder, given->second);
  }
  return url;
}

Result<int> getServerIndex(const Context& ctx) {
  const ContextValue* value = ctx.Value(ContextServerIndex);
  if (value == nullptr) {
    return 0;
  }
  if (const int* index = std::get_if<int>(value)) {
    return *index;
  }
  return Fail(fmt::format("Invalid type {} should be int", TypeName(*value)));
}

// A missing entry for the endpoint falls back to the general index. Once an entry is found, the
// general index is not read, so a wrong type there goes unnoticed.
Result<int> getServerOperationIndex(const Context& ctx, std::string_view endpoint) {
  const ContextValue* value = ctx.Value(ContextOperationServerIndices);
  if (value == nullptr) {
    return getServerIndex(ctx);
  }
  const auto* indices = std::get_if<ServerIndices>(value);
  if (indices == nullptr) {
    return Fail(fmt::format("Invalid type {} should be map[string]int", TypeName(*value)));
  }
  auto found = indices->find(std::string(endpoint));
  return found != indices->end() ? Result<int>(found->second) : getServerIndex(ctx);
}

// The pointer leads into the context, so it holds until that entry is replaced or the context is
// destroyed.
Result<const ServerVariables*> getServerVariables(const Context& ctx) {
  const ContextValue* value = ctx.Value(ContextServerVariables);
  if (value == nullptr) {
    return nullptr;
  }
  if (const auto* variables = std::get_if<ServerVariables>(value)) {
    return variables;
  }
  return Fail(fmt::format(
      "ctx value of ContextServerVariables has invalid type {} should be map[string]string",
      TypeName(*value)));
}

Result<const ServerVariables*> getServerOperationVariables(const Context& ctx,
                                                           std::string_view endpoint) {
  const ContextValue* value = ctx.Value(ContextOperationServerVariables);
  if (value == nullptr) {
    return getServerVariables(ctx);
  }
  const auto* per_operation = std::get_if<OperationServerVariables>(value);
  if (per_operation == nullptr) {
    return Fail(
        fmt::format("ctx value of ContextOperationServerVariables has invalid type {} should be "
                    "map[string]map[string]string",
                    TypeName(*value)));
  }
  auto found = per_operation->find(std::string(endpoint));
  return found != per_operation->end() ? Result<const ServerVariables*>(&found->second)
                                       : getServerVariables(ctx);
}

Result<std::string> Configuration::ServerURLWithContext(const Context* ctx,
                                                        std::string_view endpoint) const {
  // An operation's own list replaces the general one; indices from the context then count in that
  // list.
  auto per_operation = OperationServers.find(endpoint);
  const ServerConfigurations& servers =
      per_operation != OperationServers.end() ? per_operation->second : Servers;
  if (ctx == nullptr) {
    return servers.URL(0, nullptr);
  }
  auto index = getServerOperationIndex(*ctx, endpoint);
  if (!index) {
    return index.error();
  }
  auto variables = getServerOperationVariables(*ctx, endpoint);
  if (!variables) {
    return variables.error();
  }
  return servers.URL(*index, *variables);
}

Configuration NewConfiguration() {
  Configuration cfg;
  cfg.UserAgent = "QuorvelClient/1.0.0/cpp";
  cfg.Servers = {
      {ProductionBaseURL(), "Production environment", {}},
      {TestBaseURL(), "Test environment", {}},
  };
  return cfg;
}

}  // namespace quorvel
