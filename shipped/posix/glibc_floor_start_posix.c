/* Program start for glibc 2.28 and newer (see glibc_floor_posix.c): the
 * start code of the build machine's glibc calls __libc_start_main at its 2.34
 * version, which runs the program's constructors itself. The base version,
 * in every glibc, runs the init function it is given instead, and before 2.34
 * nothing else runs them; so the program passes its own: _init and the
 * .init_array, as the start code of older glibc did (the loader runs
 * .preinit_array and, at exit, the destructors).
 *
 * Compiled into every program of a self-contained build. */
#include <stddef.h>

/* The versions bound here were found with glibc 2.36 and GCC 12's
 * libstdc++ and libgcc on the build machine: newer ones may ask for
 * versions this file does not know (tests/build checks the binaries). */
#include <features.h>
#if !defined(__GLIBC__) || __GLIBC__ != 2 || __GLIBC_MINOR__ != 36
#error "glibc floor: measured with glibc 2.36 headers"
#endif

#if defined(__x86_64__)
#define KX_GLIBC_BASE "GLIBC_2.2.5"
#elif defined(__aarch64__)
#define KX_GLIBC_BASE "GLIBC_2.17"
#else
#error "no glibc floor for this architecture"
#endif

#define KX_HIDDEN __attribute__((visibility("hidden")))

typedef int (*kx_main_fn)(int, char **, char **);
typedef void (*kx_init_fn)(int, char **, char **);

int kx_old_libc_start_main(kx_main_fn main, int argc, char **argv, kx_init_fn init,
                           void (*fini)(void), void (*rtld_fini)(void), void *stack_end);
__asm__(".symver kx_old_libc_start_main, __libc_start_main@" KX_GLIBC_BASE);

/* Provided by the linker and crti.o for every program. */
extern kx_init_fn __init_array_start[] KX_HIDDEN;
extern kx_init_fn __init_array_end[] KX_HIDDEN;
extern void _init(void);

static void kx_run_constructors(int argc, char **argv, char **envp) {
  _init();
  size_t count = (size_t)(__init_array_end - __init_array_start);
  for (size_t i = 0; i < count; ++i) __init_array_start[i](argc, argv, envp);
}

KX_HIDDEN int __libc_start_main(kx_main_fn main, int argc, char **argv, kx_init_fn init,
                                void (*fini)(void), void (*rtld_fini)(void),
                                void *stack_end) {
  (void)init; /* NULL from the 2.34 start code */
  (void)fini;
  return kx_old_libc_start_main(main, argc, argv, kx_run_constructors, NULL, rtld_fini,
                                stack_end);
}
