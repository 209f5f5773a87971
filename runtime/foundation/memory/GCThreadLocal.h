#pragma once

#include <cstdint>
#include <pthread.h>
#include <type_traits>

namespace tbgc {

// A per-thread slot of one pointer-sized value over a POSIX thread-specific key. The key is
// created and deleted explicitly; an uncreated slot reads as zero and ignores writes.
template <class T> class GCThreadLocal {
    static_assert(std::is_pointer_v<T> || (std::is_integral_v<T> && sizeof(T) <= sizeof(void*)),
        "a thread-local slot holds a pointer or an integer of at most pointer size");

public:
    bool create()
    {
        if (!m_created)
            m_created = pthread_key_create(&m_key, nullptr) == 0;
        return m_created;
    }
    void destroy()
    {
        if (m_created)
            pthread_key_delete(m_key);
        m_created = false;
    }
    bool created() const { return m_created; }

    T get() const
    {
        if (!m_created)
            return T();
        void* value = pthread_getspecific(m_key);
        if constexpr (std::is_pointer_v<T>)
            return static_cast<T>(value);
        else
            return static_cast<T>(reinterpret_cast<intptr_t>(value));
    }
    void set(T value)
    {
        if (!m_created)
            return;
        if constexpr (std::is_pointer_v<T>)
            pthread_setspecific(m_key, const_cast<std::remove_const_t<std::remove_pointer_t<T>>*>(value));
        else
            pthread_setspecific(m_key, reinterpret_cast<void*>(static_cast<intptr_t>(value)));
    }

private:
    pthread_key_t m_key {};
    bool m_created = false;
};

} // namespace tbgc
