#pragma once
// A first-in first-out queue on one growing array, for the decoder's
// queues of bytes that take one element in and one out per byte: its
// storage grows to the longest the queue has been and is kept, so that a
// steady flow costs no allocation (std::deque allocates a block every few
// elements as they pass). Its sizes are powers of two.

#include <cstddef>
#include <utility>
#include <vector>

namespace check {

template <typename T>
class RingQueue {
 public:
  RingQueue() = default;
  // Room for that many elements (rounded up to a power of two) from the
  // start: elements are moved, and pointers to them end, only when the
  // queue grows past it.
  explicit RingQueue(std::size_t room) {
    std::size_t size = 16;
    while (size < room) size *= 2;
    slots.resize(size);
    capacity = size;
  }

  // Named as std::deque's members, which it stands in for.
  // NOLINTBEGIN(readability-identifier-naming)
  bool empty() const { return count == 0; }
  std::size_t size() const { return count; }
  T& front() { return slots[head]; }
  T& operator[](std::size_t index) { return slots[(head + index) & (capacity - 1)]; }

  void push_back(T value) {
    if (count == capacity) Grow();
    slots[(head + count) & (capacity - 1)] = std::move(value);
    ++count;
  }
  void pop_front() {
    head = (head + 1) & (capacity - 1);
    --count;
  }
  // NOLINTEND(readability-identifier-naming)

 private:
  void Grow() {
    std::vector<T> grown(capacity == 0 ? 16 : capacity * 2);
    for (std::size_t index = 0; index < count; ++index)
      grown[index] = std::move(slots[(head + index) & (capacity - 1)]);
    slots = std::move(grown);
    capacity = slots.size();
    head = 0;
  }

  std::vector<T> slots;
  std::size_t capacity = 0;  // the slots, a power of two, kept apart from the vector's size
  std::size_t head = 0;
  std::size_t count = 0;
};

}  // namespace check
