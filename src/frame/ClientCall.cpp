/*
 * Keeps the callback depth as one counter per thread, starting at zero.
 */
#include "frame/ClientCall.h"

namespace clientcall {

int& Depth() {
    thread_local int depth = 0;
    return depth;
}

}  // namespace clientcall
