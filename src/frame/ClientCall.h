// Calls into client code: marks the calling thread as being inside a client
// callback (stops and replacements made from there must not wait for running
// callbacks) and keeps exceptions from crossing back into the library.
#pragma once

#include <utility>

namespace clientcall {

// Depth of client callbacks on this thread.
int& Depth();

inline bool InsideClientCallback() { return Depth() > 0; }

template <typename Fn, typename... Args>
void Invoke(Fn fn, Args&&... args) noexcept {
    if (fn == nullptr) return;
    ++Depth();
    try {
        fn(std::forward<Args>(args)...);
    } catch (...) {
        // A client callback that throws is the client's fault; the library
        // carries on as if it had returned.
    }
    --Depth();
}

}  // namespace clientcall
