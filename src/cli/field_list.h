#ifndef QUORVEL_CLI_FIELD_LIST_H_
#define QUORVEL_CLI_FIELD_LIST_H_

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

#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace quorvel::cli::fields {

template <class R, class M>
struct Field {
  std::string_view key;
  M R::*member;
};

template <class T>
concept Listed = requires {
  T::FieldList();
};

template <class T>
struct IsVectorT : std::false_type {};
template <class T>
struct IsVectorT<std::vector<T>> : std::true_type {};
template <class T>
inline constexpr bool kIsVector = IsVectorT<T>::value;

template <Listed R>
inline constexpr auto kFields = R::FieldList();

template <Listed R>
inline constexpr size_t kCount = std::tuple_size_v<std::decay_t<decltype(kFields<R>)>>;

/// Calls `fn` on every field of `R`, in the listed order.
template <Listed R, class Fn>
void ForEach(Fn&& fn) {
  std::apply([&](const auto&... field) { (fn(field), ...); }, kFields<R>);
}

/// Calls `fn` on the field at `index` of the list.
template <Listed R, class Fn>
void Visit(size_t index, Fn&& fn) {
  [&]<size_t... I>(std::index_sequence<I...>) {
    ((index == I ? (fn(std::get<I>(kFields<R>)), 0) : 0), ...);
  }
  (std::make_index_sequence<kCount<R>>());
}

template <Listed R>
constexpr std::array<std::string_view, kCount<R>> Keys() {
  return std::apply([](const auto&... field) { return std::array{field.key...}; }, kFields<R>);
}

}  // namespace quorvel::cli::fields

#define QUORVEL_FIELD_LIST_MEMBER_(Name, key, Type) Type Name{};
#define QUORVEL_FIELD_LIST_ENTRY_(Name, key, Type) \
  ::quorvel::cli::fields::Field<Self, Type>{key, &Self::Name},

/// The body of a listed record; see the top of this file.
#define QUORVEL_FIELD_LIST(RecordName, FIELDS)               \
  FIELDS(QUORVEL_FIELD_LIST_MEMBER_)                         \
                                                             \
  /* The field table the reader and the writer work from. */ \
  static constexpr auto FieldList() {                        \
    using Self = RecordName;                                 \
    return std::tuple{FIELDS(QUORVEL_FIELD_LIST_ENTRY_)};    \
  }                                                          \
                                                             \
  friend bool operator==(const RecordName&, const RecordName&) = default;

#endif  // QUORVEL_CLI_FIELD_LIST_H_
