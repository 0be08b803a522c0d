// The public headers, declared with default visibility: the library builds
// with hidden visibility, and these declarations make its exports. Include
// this first in the files that define the exported functions.
#pragma once

#pragma GCC visibility push(default)
#include <NetSDK.h>
#include <NetSDKControl.h>
#pragma GCC visibility pop
