#ifndef QUORVEL_CLI_COMMAND_LINE_RUN_REPORT_H_
#define QUORVEL_CLI_COMMAND_LINE_RUN_REPORT_H_

#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel::cli {

/// The result object a run prints with --json in place of its human lines:
/// the members every command has (command, ok, exit_code, error,
/// interrupted), then the command's own keys in the order its row of the
/// option table lists them, null where the run set none. `Run` writes it
/// once at the end, after a failure too; while the run lasts an interrupt
/// writes the object as it stands, with "interrupted": true.
///
///   out.Report().Set("upload_id", id);
///   out.Report().AddFile(ksefNumber, path);
///
/// A report that was not started (no --json, or an Output of a test) takes
/// every call and keeps nothing.
class RunReport {
 public:
  /// The common keys, in the order they are written.
  static constexpr std::string_view kCommon[] = {"command", "ok", "exit_code", "error",
                                                 "interrupted"};
  /// The key of the list AddFile fills: each element {"ksef_number", "path"}.
  static constexpr std::string_view kFiles = "files";

  /// Starts the report of `command` (its option's name without the dashes)
  /// with its own `keys`, and arms the interrupt's object.
  void Start(std::string_view command, std::span<const std::string_view> keys);
  bool Active() const { return active_; }

  /// Gives `key`, one of the command's keys, its value; a later call
  /// replaces it.
  void Set(std::string_view key, nlohmann::json value);
  /// Appends `value` to the list `key` holds (a list of one when it held
  /// none), without copying what the list holds already.
  void Append(std::string_view key, nlohmann::json value);
  /// Appends a file the run wrote under its final name to "files".
  void AddFile(std::string_view ksefNumber, std::string_view path);

  /// A value only an interrupt's object shows, as long as it stands (the
  /// command that takes an interrupted upload up again).
  void SetOnInterrupt(std::string_view key, nlohmann::json value);
  void ClearOnInterrupt();

  /// The object of a run that ended with `exitCode`, and failed with
  /// `error` (the text of its "ERR: " line) unless that is null; one line.
  std::string Render(int exitCode, const std::string* error) const;

 private:
  struct Member {
    std::string_view key;
    nlohmann::json value;
  };
  static Member* Find(std::vector<Member>& members, std::string_view key);
  // The command's member `key` while the report is active, else null.
  Member* Declared(std::string_view key);
  void RefreshInterruptObject();

  bool active_ = false;
  std::string command_;
  std::vector<Member> members_;    // the command's keys, in their order
  std::vector<Member> overrides_;  // what an interrupt shows in place of a member
  std::vector<std::pair<std::string, std::string>> files_;
};

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_COMMAND_LINE_RUN_REPORT_H_
