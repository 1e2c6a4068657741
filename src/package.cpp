// The R package's sources live in the subfolders listed in Makevars (one per subsystem,
// plus host/init.cpp, the registration with R). R CMD check asks for a source file
// directly in src/ before it accepts a package that compiles code, and this translation
// unit is that file: it holds no code, so the subfolder layout stays the one CMake builds.
namespace kestav {}
