// The translation unit that the test programs' shared precompiled header is built from (see
// tests/CMakeLists.txt); it holds no code of its own.
