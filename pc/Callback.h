#pragma once
#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

namespace pc {

// A callable held like std::function but called with its arguments in registers through
// one plain function pointer: every port access makes one or two such calls.
template <typename Signature>
class Callback;

template <typename R, typename... Args>
class Callback<R(Args...)> {
public:
  Callback() = default;
  Callback(std::nullptr_t) {}
  template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, Callback> &&
                                                    std::is_invocable_v<std::decay_t<F>&, Args...>>>
  Callback(F&& f) {
    using Held = std::decay_t<F>;
    auto held = std::make_shared<Held>(std::forward<F>(f));
    object_ = held.get();
    holder_ = std::move(held);
    invoke_ = [](void* object, Args... args) -> R {
      if constexpr (std::is_void_v<R>) {
        (*static_cast<Held*>(object))(args...);
      } else {
        return static_cast<R>((*static_cast<Held*>(object))(args...));
      }
    };
  }
  explicit operator bool() const { return invoke_ != nullptr; }
  R operator()(Args... args) const { return invoke_(object_, args...); }

private:
  R (*invoke_)(void*, Args...) = nullptr;
  void* object_ = nullptr;
  std::shared_ptr<void> holder_;  // copies share the callable, as bindings of one handler do
};

}  // namespace pc
