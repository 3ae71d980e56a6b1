/* The oldest C library that released Linux binaries run on: glibc 2.28.
 *
 * The build machine's glibc gives some functions a newer symbol version than
 * the one every glibc since 2.17 (aarch64) and 2.2.5 (x86_64) has: the dl*
 * functions, pthread_once, pthread_create and pthread_detach moved into
 * libc.so.6 in 2.34, stat and fstat
 * became exported functions in 2.33, and libstdc++ and libgcc, linked in,
 * refer to arc4random (2.36), _dl_find_object (2.35) and
 * __libc_single_threaded (2.32). A loader refuses an object that asks for a
 * version its glibc lacks, so each of them is defined here, hidden inside the
 * binary, and either calls the old version of the same function (bound with
 * .symver) or does the same work with what glibc 2.28 has. The binaries also
 * name libdl.so.2 and libpthread.so.0, where the old versions of these
 * functions live before 2.34.
 *
 * Compiled into every shared object and program of a self-contained build
 * (KX_SELF_CONTAINED); tests/build checks the versions the binaries ask for. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <link.h>
#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/types.h>

/* The versions bound here were found with glibc 2.36 and GCC 12's
 * libstdc++ and libgcc on the build machine: newer ones may ask for
 * versions this file does not know (tests/build checks the binaries). */
#include <features.h>
#if !defined(__GLIBC__) || __GLIBC__ != 2 || __GLIBC_MINOR__ != 36
#error "glibc floor: measured with glibc 2.36 headers"
#endif

#if defined(__x86_64__)
#define KX_GLIBC_BASE "GLIBC_2.2.5"
#define KX_STAT_VER 1 /* _STAT_VER_LINUX of the x86_64 __xstat family */
#elif defined(__aarch64__)
#define KX_GLIBC_BASE "GLIBC_2.17"
#define KX_STAT_VER 0 /* the generic Linux layout */
#else
#error "no glibc floor for this architecture"
#endif

#define KX_HIDDEN __attribute__((visibility("hidden")))
#define KX_OLD(local, name) __asm__(".symver " #local ", " #name "@" KX_GLIBC_BASE)

/* The old versions, each under a local name bound to NAME@base version. */
void *kx_old_dlopen(const char *file, int mode);
void *kx_old_dlsym(void *handle, const char *name);
int kx_old_dlclose(void *handle);
char *kx_old_dlerror(void);
int kx_old_dladdr(const void *address, Dl_info *info);
int kx_old_pthread_once(pthread_once_t *once, void (*init)(void));
int kx_old_pthread_key_create(pthread_key_t *key, void (*destructor)(void *));
int kx_old_pthread_create(pthread_t *thread, const pthread_attr_t *attributes,
                          void *(*body)(void *), void *argument);
int kx_old_pthread_detach(pthread_t thread);
int kx_old_xstat(int version, const char *path, struct stat *buf);
int kx_old_fxstat(int version, int fd, struct stat *buf);
int kx_old_fxstat64(int version, int fd, struct stat64 *buf);
KX_OLD(kx_old_dlopen, dlopen);
KX_OLD(kx_old_dlsym, dlsym);
KX_OLD(kx_old_dlclose, dlclose);
KX_OLD(kx_old_dlerror, dlerror);
KX_OLD(kx_old_dladdr, dladdr);
KX_OLD(kx_old_pthread_once, pthread_once);
KX_OLD(kx_old_pthread_key_create, __pthread_key_create);
KX_OLD(kx_old_pthread_create, pthread_create);
KX_OLD(kx_old_pthread_detach, pthread_detach);
KX_OLD(kx_old_xstat, __xstat);
KX_OLD(kx_old_fxstat, __fxstat);
KX_OLD(kx_old_fxstat64, __fxstat64);

KX_HIDDEN void *dlopen(const char *file, int mode) { return kx_old_dlopen(file, mode); }
KX_HIDDEN void *dlsym(void *handle, const char *name) { return kx_old_dlsym(handle, name); }
KX_HIDDEN int dlclose(void *handle) { return kx_old_dlclose(handle); }
KX_HIDDEN char *dlerror(void) { return kx_old_dlerror(); }
KX_HIDDEN int dladdr(const void *address, Dl_info *info) { return kx_old_dladdr(address, info); }

KX_HIDDEN int pthread_once(pthread_once_t *once, void (*init)(void)) {
  return kx_old_pthread_once(once, init);
}
/* libstdc++ also takes this one's presence as the sign that threads exist. */
KX_HIDDEN int __pthread_key_create(pthread_key_t *key, void (*destructor)(void *)) {
  return kx_old_pthread_key_create(key, destructor);
}

/* kxhost's threads (platform/posix/framed_streams_posix.cpp). */
KX_HIDDEN int pthread_create(pthread_t *thread, const pthread_attr_t *attributes,
                             void *(*body)(void *), void *argument) {
  return kx_old_pthread_create(thread, attributes, body, argument);
}
KX_HIDDEN int pthread_detach(pthread_t thread) { return kx_old_pthread_detach(thread); }

KX_HIDDEN int stat(const char *path, struct stat *buf) {
  return kx_old_xstat(KX_STAT_VER, path, buf);
}
KX_HIDDEN int fstat(int fd, struct stat *buf) { return kx_old_fxstat(KX_STAT_VER, fd, buf); }
KX_HIDDEN int fstat64(int fd, struct stat64 *buf) {
  return kx_old_fxstat64(KX_STAT_VER, fd, buf);
}

/* libstdc++ skips atomic operations and locks while this says that the
 * process has one thread; saying never is always correct. */
KX_HIDDEN char __libc_single_threaded = 0;

/* std::random_device's default source, from the kernel's generator. */
KX_HIDDEN uint32_t arc4random(void) {
  uint32_t value = 0;
  unsigned char *p = (unsigned char *)&value;
  size_t got = 0;
  while (got < sizeof value) {
    ssize_t n = getrandom(p + got, sizeof value - got, 0);
    if (n > 0) {
      got += (size_t)n;
    } else if (n < 0 && errno != EINTR) {
      break; /* no source at all: what was read so far */
    }
  }
  return value;
}

/* The unwinder (libgcc, linked in) finds the exception tables of the object
 * that holds an address through _dl_find_object, and knows no other way when
 * it was built against a glibc that has it: without it no exception could be
 * caught. The same answer from dl_iterate_phdr: the object's mapped range and
 * its PT_GNU_EH_FRAME segment (the link map stays unset; the unwinder does not
 * read it). */
struct kx_find_object {
  uintptr_t pc;
  struct dl_find_object *result;
};

static int kx_find_object_in(struct dl_phdr_info *info, size_t size, void *data) {
  (void)size;
  struct kx_find_object *find = data;
  uintptr_t low = UINTPTR_MAX, high = 0;
  void *eh_frame = NULL;
  int holds_pc = 0;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr) *ph = &info->dlpi_phdr[i];
    uintptr_t start = (uintptr_t)info->dlpi_addr + ph->p_vaddr;
    if (ph->p_type == PT_LOAD) {
      uintptr_t end = start + ph->p_memsz;
      if (start < low) low = start;
      if (end > high) high = end;
      if (find->pc >= start && find->pc < end) holds_pc = 1;
    } else if (ph->p_type == PT_GNU_EH_FRAME) {
      eh_frame = (void *)start; /* NOLINT(performance-no-int-to-ptr): an address the loader gives */
    }
  }
  if (!holds_pc) return 0;
  memset(find->result, 0, sizeof *find->result);
  find->result->dlfo_map_start = (void *)low; /* NOLINT(performance-no-int-to-ptr): as above */
  find->result->dlfo_map_end = (void *)high;  /* NOLINT(performance-no-int-to-ptr): as above */
  find->result->dlfo_eh_frame = eh_frame;
  return 1;
}

KX_HIDDEN int _dl_find_object(void *pc, struct dl_find_object *result) {
  struct kx_find_object find = {(uintptr_t)pc, result};
  return dl_iterate_phdr(kx_find_object_in, &find) == 1 ? 0 : -1;
}
