#pragma once
// Several lambdas as one callable, for std::visit over a variant: each
// alternative goes to the lambda that takes it.
namespace mv {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace mv
