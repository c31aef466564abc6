// A linked stack of pointers.  Allocation failures are fatal checks.
#include <cstdio>
#include <cstdlib>

#include "morvit.h"
#include "morvit_check.h"

namespace {
constexpr const char *kUnit = "../ptr_stack";
}

void newPtrStack(ptr_stack **stack) {
  // Allocation failure is a fatal check rather than a return value, so a stack always comes back
  // empty with a null top.
  MORVIT_CHECK(kUnit, (*stack = static_cast<ptr_stack *>(std::malloc(sizeof **stack))));
  (*stack)->top = nullptr;
}

int isEmptyPtrStack(const ptr_stack *s) { return s->top == nullptr; }

int pushPtrStack(ptr_stack *stack, void *ptr) {
  ptr_stack_cell *p;
  // Each push adds one cell at the top; the result is always 1, since a failed malloc stops at the
  // check.
  MORVIT_CHECK(kUnit, (p = static_cast<ptr_stack_cell *>(std::malloc(sizeof *p))));
  p->ptr = ptr;
  p->next = stack->top;
  stack->top = p;
  return 1;
}

void *popPtrStack(ptr_stack *stack) {
  // Popping an empty stack fails the check. The cell is freed, but the pointer it held goes back
  // to the caller.
  MORVIT_CHECK(kUnit, stack->top != 0);
  ptr_stack_cell *cell = stack->top;
  void *ptr = cell->ptr;
  stack->top = cell->next;
  std::free(cell);
  return ptr;
}

void *topPtrStack(const ptr_stack *stack) {
  MORVIT_CHECK(kUnit, !isEmptyPtrStack(stack));
  return stack->top->ptr;
}

int sizePtrStack(const ptr_stack *s) {
  int n = 0;
  for (const ptr_stack_cell *c = s->top; c != nullptr; c = c->next) ++n;
  return n;
}

void forEachEltPtrStack(ptr_stack *s, void (*fn)(void *ptr, void *arg), void *arg) {
  for (ptr_stack_cell *c = s->top; c != nullptr; c = c->next) fn(c->ptr, arg);
}

// Pairs cells from the top: each of a's pointers becomes fn(arg, pa, pb), and b's cell is freed.
// With a of 2 and b of 3, b's third cell becomes a's bottom. Either way, b ends empty.
void mergePtrStack(ptr_stack *a, ptr_stack *b, void *(*fn)(void *arg, void *pa, void *pb),
                   void *arg) {
  ptr_stack_cell *last = nullptr;  // a's last cell visited
  ptr_stack_cell *ca = a->top;
  while (ca != nullptr && b->top != nullptr) {
    ptr_stack_cell *cb = b->top;
    ca->ptr = fn(arg, ca->ptr, cb->ptr);
    b->top = cb->next;
    std::free(cb);
    last = ca;
    ca = ca->next;
  }
  if (b->top != nullptr) {
    // a ran out first (or was empty): b's remaining cells go below a's last cell.
    if (last == nullptr)
      a->top = b->top;
    else
      last->next = b->top;
    b->top = nullptr;
  }
}

// Frees only the stack record, not cells still on it or the pointers they hold, and nulls the
// caller's handle.
void freePtrStack(ptr_stack **s) {
  std::free(*s);
  *s = nullptr;
}

// Items print to stdout, top first, after the name or "Stack".
void printPtrStack(const ptr_stack *s, const char *name, void (*fn)(FILE *out, void *ptr)) {
  std::printf("%s:", name != nullptr ? name : "Stack");
  for (const ptr_stack_cell *c = s->top; c != nullptr; c = c->next) {
    std::putchar(' ');
    fn(stdout, c->ptr);
  }
  std::putchar('\n');
}
