// The translation unit that the test programs' shared precompiled headers
// are built for (see tests/CMakeLists.txt); it has no code of its own.
