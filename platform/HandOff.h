#pragma once

#include <type_traits>
#include <utility>

// Work handed to another thread through Qt's event queue: Qt is not built with the thread
// sanitizer, so the queue's locks are invisible to it and everything the work touches would
// look unordered to it, or (with Qt's frames suppressed) every race around it go unseen. In
// that build the two ends of such a hand-off announce it; elsewhere the work goes as it is.
#if defined(__SANITIZE_THREAD__)
#define ORVANE_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORVANE_THREAD_SANITIZER 1
#endif
#endif

#ifdef ORVANE_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

namespace HandOff {

#ifdef ORVANE_THREAD_SANITIZER
// Posted at every move, so last where Qt keeps it (after that only Qt touches it until it
// runs); taken before it runs. Qt counts references to the posted work, so the poster may be
// the one that destroys it after it ran: the run hands it back, and the destruction (also of
// work that never ran, its receiver gone) takes it again.
template <typename Fn> class Announced
{
public:
    explicit Announced(Fn fn) : m_fn(std::move(fn)) {}
    Announced(Announced&& other) noexcept : m_fn(std::move(other.m_fn)) { __tsan_release(this); }
    Announced(const Announced&) = delete;
    Announced& operator=(const Announced&) = delete;
    Announced& operator=(Announced&&) = delete;
    ~Announced() { __tsan_acquire(this); }

    decltype(auto) operator()()
    {
        __tsan_acquire(this);
        struct HandBack
        {
            void* token;
            ~HandBack() { __tsan_release(token); }
        } handBack{this};
        return m_fn();
    }

private:
    Fn m_fn;
};

// fn as work to hand to QMetaObject::invokeMethod for another thread.
template <typename Fn> Announced<std::decay_t<Fn>> announced(Fn&& fn)
{
    return Announced<std::decay_t<Fn>>(std::forward<Fn>(fn));
}
#else
template <typename Fn> std::decay_t<Fn> announced(Fn&& fn)
{
    return std::forward<Fn>(fn);
}
#endif

} // namespace HandOff
