/* A library that one variant of the simulated reader driver needs; the tests
   leave it out, to stand in for a driver whose own dependency is missing. */
#if defined(_WIN32)
#define SIM_DEPENDENCY_EXPORT __declspec(dllexport)
#else
#define SIM_DEPENDENCY_EXPORT __attribute__((visibility("default")))
#endif

SIM_DEPENDENCY_EXPORT int KxSimDependency(void) { return 0; }
