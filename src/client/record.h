#ifndef QUORVEL_CLIENT_RECORD_H_
#define QUORVEL_CLIENT_RECORD_H_

// The declaration of a wire record. A record lists its fields once:
//
//   #define QUORVEL_ERROR_FIELDS(REQ, OPT)
//     REQ(Code, "code", int32_t)
//     REQ(Description, "description", std::string)
//     OPT(Details, "details", std::string)
// (one macro, its lines joined by backslashes)
//   class Error { QUORVEL_RECORD(Error, QUORVEL_ERROR_FIELDS) };
//
// QUORVEL_RECORD expands the list into the members, the Get/GetOk/Set/Has
// accessors, a table of keys and member pointers (record_fields.h) and the
// declarations of ToMap, MarshalJSON and UnmarshalJSON. Their bodies are the
// templates of record_write.h and record_read.h, made once for each record by
// one line in a .cc file (record_codec.h):
//
//   QUORVEL_RECORD_CODEC(Error)
//
// so that a model header includes no JSON library.
//
// Field types: bool, int32_t, double, std::string, Timestamp,
// KsefInvoiceVersion, another record, and List<T> (a list that may be nil).
//
// A record may also have a view, declared after the class:
//
//   QUORVEL_RECORD_VIEW(Error, QUORVEL_ERROR_FIELDS)
//
// Error::View has the same fields and getters, read in place from a parsed
// answer (record::UnmarshalView): texts are views into the parsed document,
// records their views, and it lives no longer than that document, unless
// record::KeepTexts copies its texts into one block of its own. It is for a
// reader that goes over an answer once: no text is copied one by one and no
// key beyond the fields is kept. A view is never written.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "client/json_object.h"
#include "client/model_ksef_invoice_version.h"
#include "client/record_fields.h"
#include "client/result.h"
#include "client/timestamp.h"
#include "client/utils.h"

namespace quorvel::record {

// ---- Accessor helpers ----

template <class T>
const T& Zero() {
  static const T zero{};
  return zero;
}

template <class T>
const T& Value(const T& field) {
  return field;
}
template <class T>
const T& Value(const std::optional<T>& field) {
  return field ? *field : Zero<T>();
}

template <class T>
const T* Pointer(const T& field) {
  return &field;
}
template <class T>
const T* Pointer(const std::optional<T>& field) {
  return field ? &*field : nullptr;
}

}  // namespace quorvel::record

// ---- Expansion of a field list ----

#define QUORVEL_RECORD_MEMBER_(Name, key, Type) Type Name##_{};
#define QUORVEL_RECORD_OPTIONAL_MEMBER_(Name, key, Type) \
  ::quorvel::record::Optional<Type> Name##_{};

#define QUORVEL_RECORD_ENTRY_(Name, key, Type) \
  ::quorvel::record::MakeField(key, &Self::Name##_, true),
#define QUORVEL_RECORD_OPTIONAL_ENTRY_(Name, key, Type) \
  ::quorvel::record::MakeField(key, &Self::Name##_, false),

#define QUORVEL_RECORD_ACCESSORS_(Name, key, Type)                  \
  const ::quorvel::record::ValueType<Type>& Get##Name() const {     \
    return ::quorvel::record::Value(Name##_);                       \
  }                                                                 \
  const ::quorvel::record::ValueType<Type>* Get##Name##Ok() const { \
    return ::quorvel::record::Pointer(Name##_);                     \
  }                                                                 \
  void Set##Name(Type value) { Name##_ = std::move(value); }
#define QUORVEL_RECORD_OPTIONAL_ACCESSORS_(Name, key, Type) \
  QUORVEL_RECORD_ACCESSORS_(Name, key, Type)                \
  bool Has##Name() const { return !::quorvel::IsNil(Name##_); }

/// The body of a wire record class; see the top of this file.
#define QUORVEL_RECORD(RecordName, FIELDS)                                                 \
 public:                                                                                   \
  /* Declared by QUORVEL_RECORD_VIEW, for the records that have one. */                    \
  class View;                                                                              \
                                                                                           \
  /* The field table the codec works from; first, so later bodies can use it. */           \
  static constexpr auto Fields() {                                                         \
    return std::tuple_cat(FIELDS(QUORVEL_RECORD_ENTRY_, QUORVEL_RECORD_OPTIONAL_ENTRY_)    \
                              std::tuple<>());                                             \
  }                                                                                        \
                                                                                           \
  FIELDS(QUORVEL_RECORD_ACCESSORS_, QUORVEL_RECORD_OPTIONAL_ACCESSORS_)                    \
                                                                                           \
  /** Values under keys the record does not know; written over fields of the same key. */  \
  ::quorvel::JsonObject AdditionalProperties;                                              \
                                                                                           \
  /** Every required field, the present optional ones, then AdditionalProperties. */       \
  ::quorvel::JsonObject ToMap() const;                                                     \
  /** Compact JSON, keys in byte order. Fails on a time or float the wire cannot carry. */ \
  ::quorvel::Result<std::string> MarshalJSON() const;                                      \
  /** Rebuilds the record from JSON text; on failure the record is left as it was. */      \
  ::quorvel::Status UnmarshalJSON(std::string_view json);                                  \
                                                                                           \
  friend bool operator==(const RecordName&, const RecordName&) = default;                  \
                                                                                           \
 private:                                                                                  \
  using Self = RecordName;                                                                 \
  FIELDS(QUORVEL_RECORD_MEMBER_, QUORVEL_RECORD_OPTIONAL_MEMBER_)

// ---- Expansion of a view ----

#define QUORVEL_RECORD_VIEW_MEMBER_(Name, key, Type) ::quorvel::record::ViewOf<Type> Name##_{};
#define QUORVEL_RECORD_VIEW_OPTIONAL_MEMBER_(Name, key, Type) \
  ::quorvel::record::OptionalView<Type> Name##_{};

#define QUORVEL_RECORD_VIEW_ACCESSORS_(Name, key, Type)                 \
  const ::quorvel::record::ViewValueType<Type>& Get##Name() const {     \
    return ::quorvel::record::Value(Name##_);                           \
  }                                                                     \
  const ::quorvel::record::ViewValueType<Type>* Get##Name##Ok() const { \
    return ::quorvel::record::Pointer(Name##_);                         \
  }

/// The view of a record, at namespace scope after the record; see the top of
/// this file.
#define QUORVEL_RECORD_VIEW(RecordName, FIELDS)                                           \
  class RecordName::View {                                                                \
   public:                                                                                \
    static constexpr auto Fields() {                                                      \
      return std::tuple_cat(FIELDS(QUORVEL_RECORD_ENTRY_, QUORVEL_RECORD_OPTIONAL_ENTRY_) \
                                std::tuple<>());                                          \
    }                                                                                     \
    FIELDS(QUORVEL_RECORD_VIEW_ACCESSORS_, QUORVEL_RECORD_VIEW_ACCESSORS_)                \
                                                                                          \
   private:                                                                               \
    using Self = View;                                                                    \
    FIELDS(QUORVEL_RECORD_VIEW_MEMBER_, QUORVEL_RECORD_VIEW_OPTIONAL_MEMBER_)             \
  };

#endif  // QUORVEL_CLIENT_RECORD_H_
