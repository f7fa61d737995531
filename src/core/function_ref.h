// A callable passed down for the length of one call, without a copy: the blocks of
// DBEVAL and the attempts of a retried operation run many times a run, and a
// std::function holding a lambda with more than two captures allocates each time.
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

namespace korvane {

template <typename Signature>
class FunctionRef;

/// Refers to a callable that outlives the call it is passed to (a lambda written at the
/// call, a named function object). Empty when made from nullptr.
template <typename R, typename... Args>
class FunctionRef<R(Args...)> {
 public:
  FunctionRef() = default;
  FunctionRef(std::nullptr_t) {}  // NOLINT: nullptr stands for "no block"
  template <typename F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> &&
             std::is_invocable_r_v<R, F&, Args...>)
  FunctionRef(F&& f)  // NOLINT: made implicitly at the call, like a std::function
      : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* object, Args... args) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(object))(std::forward<Args>(args)...);
        }) {}

  R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }
  explicit operator bool() const { return call_ != nullptr; }

 private:
  void* object_ = nullptr;
  R (*call_)(void*, Args...) = nullptr;
};

}  // namespace korvane
