#ifndef QUORVEL_CLI_EXPORT_FIELD_LIST_H_
#define QUORVEL_CLI_EXPORT_FIELD_LIST_H_

// A plain record whose fields are listed once, in the order of its JSON keys:
//
//   #define QUORVEL_SELLER_FIELDS(FIELD)
//     FIELD(Nip, "nip", std::string)
//     FIELD(Name, "name", std::string)
// (one macro, its lines joined by backslashes)
//   struct Seller { QUORVEL_FIELD_LIST(Seller, QUORVEL_SELLER_FIELDS) };
//
// QUORVEL_FIELD_LIST expands the list into public members of those names
// (zero-initialised; the struct stays an aggregate), `==`, and a table of keys
// and member pointers. The reader (metadata_reader.h) and the writer
// (metadata_writer.h) walk that table, always in the listed order.
//
// Field types: std::string, double, int32_t, bool, another listed record, and
// std::vector of any of these.

#include <type_traits>
#include <vector>

#include "client/record.h"

namespace quorvel::cli::fields {

// The table is the wire records' (client/record.h), so its walkers serve both:
// ForEachField, VisitField, Keys. Every listed field counts as present.
using record::ForEachField;
using record::Keys;
using record::VisitField;

/// A record declared with QUORVEL_FIELD_LIST (and not a wire record).
template <class T>
concept Listed = record::Record<T> && T::kFieldList;

template <class T>
struct IsVectorT : std::false_type {};
template <class T>
struct IsVectorT<std::vector<T>> : std::true_type {};
template <class T>
inline constexpr bool kIsVector = IsVectorT<T>::value;

}  // namespace quorvel::cli::fields

#define QUORVEL_FIELD_LIST_MEMBER_(Name, key, Type) Type Name{};
#define QUORVEL_FIELD_LIST_ENTRY_(Name, key, Type) \
  ::quorvel::record::Field<Self, Type>{key, &Self::Name, true},

/// The body of a listed record; see the top of this file.
#define QUORVEL_FIELD_LIST(RecordName, FIELDS)               \
  FIELDS(QUORVEL_FIELD_LIST_MEMBER_)                         \
                                                             \
  /* The field table the reader and the writer work from. */ \
  static constexpr bool kFieldList = true;                   \
  static constexpr auto Fields() {                           \
    using Self = RecordName;                                 \
    return std::tuple{FIELDS(QUORVEL_FIELD_LIST_ENTRY_)};    \
  }                                                          \
                                                             \
  friend bool operator==(const RecordName&, const RecordName&) = default;

#endif  // QUORVEL_CLI_EXPORT_FIELD_LIST_H_
