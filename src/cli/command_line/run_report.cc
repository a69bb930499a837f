#include "cli/command_line/run_report.h"

#include "client/interrupt_notice.h"
#include "client/json_writer.h"
#include "client/quote_text.h"

namespace quorvel::cli {
namespace {

// The error of an interrupted run, which prints no "ERR: " line.
constexpr std::string_view kInterrupted = "interrupted";

// Writes `value`; the values kept are texts, integers, booleans, null and
// containers of them, which cannot fail.
void WriteValue(JsonWriter& writer, const nlohmann::json& value) {
  if (!writer.Value(value)) {
    writer.Null();
  }
}

// `value` with the secrets in each of its texts masked: the service may
// quote the key in a status description or its details, and the object is
// printed as those lines are.
void MaskTexts(nlohmann::json& value) {
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    std::string masked = MaskSecrets(text);
    if (masked != text) {
      value = std::move(masked);
    }
  } else if (value.is_structured()) {
    for (nlohmann::json& element : value) {
      MaskTexts(element);
    }
  }
}

}  // namespace

void RunReport::Start(std::string_view command, std::span<const std::string_view> keys) {
  active_ = true;
  command_ = std::string(command);
  members_.clear();
  overrides_.clear();
  files_.clear();
  for (std::string_view key : keys) {
    members_.push_back({key, nullptr});
  }
  RefreshInterruptObject();
}

RunReport::Member* RunReport::Find(std::vector<Member>& members, std::string_view key) {
  for (Member& member : members) {
    if (member.key == key) {
      return &member;
    }
  }
  return nullptr;
}

RunReport::Member* RunReport::Declared(std::string_view key) {
  return active_ ? Find(members_, key) : nullptr;
}

void RunReport::Set(std::string_view key, nlohmann::json value) {
  Member* member = Declared(key);
  if (member == nullptr) {
    return;
  }
  if (key != "resume_command") {  // the command to run, as the line prints it
    MaskTexts(value);
  }
  member->value = std::move(value);
  RefreshInterruptObject();
}

void RunReport::Append(std::string_view key, nlohmann::json value) {
  Member* member = Declared(key);
  if (member == nullptr) {
    return;
  }
  if (!member->value.is_array()) {
    member->value = nlohmann::json::array();
  }
  MaskTexts(value);
  member->value.push_back(std::move(value));
  RefreshInterruptObject();
}

void RunReport::AddFile(std::string_view ksefNumber, std::string_view path) {
  if (active_) {
    files_.emplace_back(ksefNumber, path);
  }
}

void RunReport::SetOnInterrupt(std::string_view key, nlohmann::json value) {
  const Member* declared = Declared(key);
  if (declared == nullptr) {
    return;
  }
  if (Member* shown = Find(overrides_, key); shown != nullptr) {
    shown->value = std::move(value);
  } else {
    // The key is one of the members', whose texts live as long as the table.
    overrides_.push_back({declared->key, std::move(value)});
  }
  RefreshInterruptObject();
}

void RunReport::ClearOnInterrupt() {
  if (!active_) {
    return;
  }
  overrides_.clear();
  RefreshInterruptObject();
}

std::string RunReport::Render(int exitCode, const std::string* error) const {
  std::string text;
  JsonWriter writer(&text);
  writer.BeginObject();
  writer.Key("command");
  writer.String(command_);
  writer.Key("ok");
  writer.Bool(exitCode == 0);
  writer.Key("exit_code");
  writer.Int(exitCode);
  writer.Key("error");
  if (error != nullptr) {
    writer.String(*error);
  } else {
    writer.Null();
  }
  writer.Key("interrupted");
  writer.Bool(false);
  for (const Member& member : members_) {
    writer.Key(member.key);
    if (member.key != kFiles) {
      WriteValue(writer, member.value);
      continue;
    }
    writer.BeginArray();
    for (const auto& [ksefNumber, path] : files_) {
      writer.BeginObject();
      writer.Key("ksef_number");
      writer.String(ksefNumber);
      writer.Key("path");
      writer.String(path);
      writer.EndObject();
    }
    writer.EndArray();
  }
  writer.EndObject();
  text += '\n';
  return text;
}

// The object an interrupt writes: the exit status goes in between the two
// parts, as the signal decides it. What was saved before an interrupt is
// left to the output directory: "files" is null. A text too long for the
// notice keeps the common members and the values only an interrupt shows;
// its writing stops as soon as it is too long, so that a list that grows by
// one element at a time costs no more than the notice holds each time.
void RunReport::RefreshInterruptObject() {
  for (const bool whole : {true, false}) {
    std::string text;
    JsonWriter writer(&text);
    writer.BeginObject();
    writer.Key("command");
    writer.String(command_);
    writer.Key("ok");
    writer.Bool(false);
    writer.Key("exit_code");
    const size_t statusAt = text.size();
    writer.Int(0);  // a stand-in, cut out below
    writer.Key("error");
    writer.String(kInterrupted);
    writer.Key("interrupted");
    writer.Bool(true);
    bool fits = true;
    for (Member& member : members_) {
      writer.Key(member.key);
      if (const Member* shown = Find(overrides_, member.key); shown != nullptr) {
        WriteValue(writer, shown->value);
      } else if (whole && member.key != kFiles && member.value.is_array()) {
        writer.BeginArray();
        for (const nlohmann::json& element : member.value) {
          WriteValue(writer, element);
          if (text.size() >= kInterruptNoticeCapacity) {
            break;
          }
        }
        writer.EndArray();
      } else if (whole && member.key != kFiles) {
        WriteValue(writer, member.value);
      } else {
        writer.Null();
      }
      if (whole && text.size() >= kInterruptNoticeCapacity) {
        fits = false;
        break;
      }
    }
    if (!fits) {
      continue;
    }
    writer.EndObject();
    text += '\n';
    const std::string_view all(text);
    if (!whole || text.size() <= kInterruptNoticeCapacity) {
      SetInterruptNotice(all.substr(0, statusAt), all.substr(statusAt + 1));
      return;
    }
  }
}

}  // namespace quorvel::cli
