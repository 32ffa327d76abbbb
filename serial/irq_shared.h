// A variable shared between the main flow and the receive interrupt. Every
// access goes to memory, and the one read-modify-write the main flow makes
// (a decrement) is a single indivisible instruction (LOCK DEC), so neither side needs
// a lock; the host's model runs the interrupt on another thread and sees
// the same guarantees.
#pragma once

template <typename T>
struct irq_shared {
    T value;

    T load() const { return __atomic_load_n(&value, __ATOMIC_SEQ_CST); }
    void store(T v) { __atomic_store_n(&value, v, __ATOMIC_SEQ_CST); }
    void increment() { __atomic_fetch_add(&value, 1, __ATOMIC_SEQ_CST); }
    void decrement() { __atomic_fetch_sub(&value, 1, __ATOMIC_SEQ_CST); }
};
