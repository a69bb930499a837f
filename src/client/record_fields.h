#ifndef QUORVEL_CLIENT_RECORD_FIELDS_H_
#define QUORVEL_CLIENT_RECORD_FIELDS_H_

// The field table of a record (see record.h) and the walks over it that the
// reader and the writer share.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace quorvel {

/// A list field: nil (never made, written as null) or a list, maybe empty.
template <class T>
using List = std::optional<std::vector<T>>;

namespace record {

template <class T>
struct IsListT : std::false_type {};
template <class T>
struct IsListT<List<T>> : std::true_type {};
template <class T>
inline constexpr bool kIsList = IsListT<T>::value;

/// How a field is held: required fields plainly, optional ones as optional
/// (a list is nil-able already).
template <class T>
using Optional = std::conditional_t<kIsList<T>, T, std::optional<T>>;

/// What a getter hands out: the list's elements, else the type itself.
template <class T>
struct ValueTypeT {
  using type = T;
};
template <class T>
struct ValueTypeT<List<T>> {
  using type = std::vector<T>;
};
template <class T>
using ValueType = typename ValueTypeT<T>::type;

template <class T>
concept Record = requires {
  T::Fields();
};

/// How a record's view (record.h) holds a field of type T: texts as views,
/// records as their views, lists as lists of those; the rest as they are.
template <class T>
struct ViewOfT {
  using type = T;
};
template <>
struct ViewOfT<std::string> {
  using type = std::string_view;
};
template <class T>
struct ViewOfT<List<T>> {
  using type = List<typename ViewOfT<T>::type>;
};
template <Record T>
struct ViewOfT<T> {
  using type = typename T::View;
};
template <class T>
using ViewOf = typename ViewOfT<T>::type;

/// How a view holds an optional field of type T.
template <class T>
using OptionalView = Optional<ViewOf<T>>;

/// What a view's getter hands out for a field of type T.
template <class T>
using ViewValueType = ValueType<ViewOf<T>>;

template <class R, class M>
struct Field {
  std::string_view key;
  M R::*member;
  bool required;
};

template <class R, class M>
constexpr auto MakeField(std::string_view key, M R::*member, bool required) {
  return std::make_tuple(Field<R, M>{key, member, required});
}

// ---- Table walking ----

template <Record R>
inline constexpr auto kFields = R::Fields();

template <Record R>
inline constexpr size_t kFieldCount = std::tuple_size_v<std::decay_t<decltype(kFields<R>)>>;

template <Record R, class Fn>
void ForEachField(Fn&& fn) {
  std::apply([&](const auto&... field) { (fn(field), ...); }, kFields<R>);
}

/// Calls `fn` on the field at `index` of the table.
template <Record R, class Fn>
void VisitField(size_t index, Fn&& fn) {
  [&]<size_t... I>(std::index_sequence<I...>) {
    ((index == I ? (fn(std::get<I>(kFields<R>)), 0) : 0), ...);
  }
  (std::make_index_sequence<kFieldCount<R>>());
}

template <Record R>
constexpr std::array<std::string_view, kFieldCount<R>> Keys() {
  return std::apply([](const auto&... field) { return std::array{field.key...}; }, kFields<R>);
}

/// Field indexes in byte order of their keys, the order the wire wants.
template <Record R>
constexpr std::array<size_t, kFieldCount<R>> SortedByKey() {
  constexpr auto keys = Keys<R>();
  std::array<size_t, kFieldCount<R>> order{};
  for (size_t i = 0; i < order.size(); ++i) {
    order[i] = i;
  }
  for (size_t i = 1; i < order.size(); ++i) {  // insertion sort: a handful of keys
    for (size_t j = i; j > 0 && keys[order[j]].compare(keys[order[j - 1]]) < 0; --j) {
      std::swap(order[j], order[j - 1]);
    }
  }
  return order;
}

}  // namespace record
}  // namespace quorvel

#endif  // QUORVEL_CLIENT_RECORD_FIELDS_H_
