# Warnings on for our own targets; CI adds -DCMAKE_COMPILE_WARNING_AS_ERROR=ON.
function(pexa_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wcast-align
    $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor -Woverloaded-virtual>)
endfunction()
