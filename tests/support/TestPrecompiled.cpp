// The translation unit that compiles the test programs' shared precompiled
// header (TestHelpers.cmake); it has no code of its own.
