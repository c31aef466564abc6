// A fixed-size stack of INT_STACK_SZ ints.  Overflow, underflow and allocation failures are
// fatal checks.
#include <cstdlib>

#include "morvit.h"
#include "morvit_check.h"

namespace {
constexpr const char *kUnit = "../int_stack";
}

void newIntStack(int_stack **stack) {
  int_stack *s;
  MORVIT_CHECK(kUnit, (s = static_cast<int_stack *>(std::malloc(sizeof *s))));
  s->top = 0;
  *stack = s;
}

int isEmptyIntStack(const int_stack *s) { return s->top == 0; }

void pushIntStack(int_stack *stack, int v) {
  MORVIT_CHECK(kUnit, stack->top < INT_STACK_SZ);
  stack->elts[stack->top++] = v;
}

int popIntStack(int_stack *stack) {
  MORVIT_CHECK(kUnit, stack->top > 0);
  return stack->elts[--stack->top];
}

int topIntStack(const int_stack *stack) {
  // A full stack's top element is still valid.
  MORVIT_CHECK(kUnit, stack->top > 0 && stack->top <= INT_STACK_SZ);
  return stack->elts[stack->top - 1];
}

void freeIntStack(int_stack **s) {
  std::free(*s);
  *s = nullptr;
}
