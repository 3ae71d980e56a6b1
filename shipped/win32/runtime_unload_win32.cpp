// Entry point of every DLL that this project builds for Windows, so that a
// host can load and unload the DLL any number of times.
//
// The DLLs link libgcc and libstdc++ statically (win32 thread model). Left to
// themselves, those runtimes take process resources at load or at first use
// that they never give back when the DLL is unloaded: the thread-local
// storage index and semaphore of libgcc's emulated TLS (reached at unload,
// when the stream destructors flush std::cerr and ask for the exception
// globals), the semaphores of the unwinder's object list and of the guard of
// function-local statics, and the heap block of the emergency exception pool.
// A 32-bit process has 1,088 TLS indexes, so a host that loads the DLL for
// each call aborts after about a thousand calls.
//
// Here:
//  - KxDllEntry wraps the C runtime's DllMainCRTStartup. At a process detach
//    caused by FreeLibrary, after the C runtime has run the static
//    destructors, it frees the emergency pool (__gnu_cxx::__freeres), the
//    emulated TLS blocks and their index, and closes the semaphores that the
//    runtime opened through this DLL's import of CreateSemaphoreW and did not
//    close. At process exit (reserved != NULL) nothing is freed: the process
//    is going away, and other threads may already be gone.
//  - __emutls_get_address / __emutls_register_common replace libgcc's
//    emulated TLS (which is then not linked): per-thread blocks in the
//    process heap under one TLS index that this DLL owns and frees.
//  - The import slots of CreateSemaphoreW, CloseHandle and GetModuleHandleA
//    are wrapped at link time (--wrap, see platform/CMakeLists.txt).
//    GetModuleHandleA hides libgcc_s_dw2-1.dll from the start-up code: when a
//    host has that shared libgcc loaded, crtbegin would register this DLL's
//    unwind tables with it instead of with the unwinder linked into this DLL,
//    and the first exception thrown here would find no handler and end the
//    process.
#include <windows.h>

#include <cstddef>

// What this file relies on, as measured: the i386 decorated names of the
// import slots it wraps (_imp__CreateSemaphoreW@16 ...), GCC 12's emulated TLS
// layout and the objects that GCC 12's win32 thread model creates. The build
// checks the thread model and emulated TLS too (shipped/CMakeLists.txt).
#if !defined(__MINGW32__) || !defined(__i386__)
#error "runtime_unload_win32.cpp: measured for 32-bit mingw-w64 only"
#endif
#if !defined(__clang_analyzer__) && (!defined(__GNUC__) || __GNUC__ != 12 || defined(__clang__))
#error "runtime_unload_win32.cpp: measured with GCC 12 (win32 thread model, emulated TLS)"
#endif
#include <cstring>

namespace __gnu_cxx {
void __freeres() noexcept;  // libstdc++: frees the emergency exception pool
}

extern "C" BOOL WINAPI DllMainCRTStartup(HANDLE instance, DWORD reason, LPVOID reserved);

namespace {

HANDLE Heap() { return GetProcessHeap(); }

// ---- Emulated thread-local storage -----------------------------------------

// The layout that GCC emits for every thread_local variable.
struct EmutlsObject {
  std::size_t size;
  std::size_t align;
  union {
    std::size_t offset;  // 1-based slot of the variable, 0 until first use
    // cppcheck-suppress unusedStructMember ; part of GCC's layout, not used here
    void* ptr;
  } loc;
  void* templ;  // initial bytes, or null for zeros
};

// One thread's blocks, slot i at data[i]; listed so that the blocks of every
// thread can be freed at unload.
struct ThreadBlocks {
  ThreadBlocks* prev;
  ThreadBlocks* next;
  std::size_t size;
  void** data;  // each block's own allocation is stored just before it
};

// A lock that needs no initialisation and that every Windows version has
// (SRW locks came with Vista): held for a few instructions only.
struct TinyLock {
  volatile LONG held;
};

void Acquire(TinyLock* lock) {
  while (InterlockedExchange(&lock->held, 1) != 0) Sleep(0);
}

void Release(TinyLock* lock) { InterlockedExchange(&lock->held, 0); }

DWORD g_tls_index = TLS_OUT_OF_INDEXES;
TinyLock g_emutls_lock = {0};
std::size_t g_emutls_slots = 0;
ThreadBlocks* g_threads = nullptr;

void* NewBlock(const EmutlsObject* obj) {
  std::size_t align = obj->align < sizeof(void*) ? sizeof(void*) : obj->align;
  void* raw = HeapAlloc(Heap(), 0, obj->size + align + sizeof(void*));
  if (raw == nullptr) return nullptr;
  std::size_t at = reinterpret_cast<std::size_t>(raw) + sizeof(void*);
  at = (at + align - 1) & ~(align - 1);
  void* block = reinterpret_cast<void*>(at);  // NOLINT(performance-no-int-to-ptr): aligned within raw
  static_cast<void**>(block)[-1] = raw;
  if (obj->templ != nullptr)
    std::memcpy(block, obj->templ, obj->size);
  else
    std::memset(block, 0, obj->size);
  return block;
}

void FreeBlocks(ThreadBlocks* t) {
  for (std::size_t i = 0; i < t->size; ++i)
    if (t->data[i] != nullptr) HeapFree(Heap(), 0, static_cast<void**>(t->data[i])[-1]);
  if (t->data != nullptr) HeapFree(Heap(), 0, t->data);
  HeapFree(Heap(), 0, t);
}

// Frees the calling thread's blocks (a thread detach).
void FreeThisThreadsBlocks() {
  if (g_tls_index == TLS_OUT_OF_INDEXES) return;
  auto* t = static_cast<ThreadBlocks*>(TlsGetValue(g_tls_index));
  if (t == nullptr) return;
  TlsSetValue(g_tls_index, nullptr);
  Acquire(&g_emutls_lock);
  if (t->prev != nullptr) t->prev->next = t->next;
  if (t->next != nullptr) t->next->prev = t->prev;
  if (g_threads == t) g_threads = t->next;
  Release(&g_emutls_lock);
  FreeBlocks(t);
}

// Frees the blocks of every thread and the index (unload).
void FreeAllBlocks() {
  Acquire(&g_emutls_lock);
  ThreadBlocks* t = g_threads;
  g_threads = nullptr;
  Release(&g_emutls_lock);
  while (t != nullptr) {
    ThreadBlocks* next = t->next;
    FreeBlocks(t);
    t = next;
  }
  if (g_tls_index != TLS_OUT_OF_INDEXES) TlsFree(g_tls_index);
  g_tls_index = TLS_OUT_OF_INDEXES;
}

// ---- Semaphores opened through this DLL's imports ----------------------------

TinyLock g_handles_lock = {0};
HANDLE* g_semaphores = nullptr;
std::size_t g_semaphore_count = 0;
std::size_t g_semaphore_room = 0;

void Remember(HANDLE h) {
  Acquire(&g_handles_lock);
  if (g_semaphore_count == g_semaphore_room) {
    const std::size_t room = g_semaphore_room == 0 ? 16 : g_semaphore_room * 2;
    void* grown = g_semaphores == nullptr
                      ? HeapAlloc(Heap(), 0, room * sizeof(HANDLE))
                      : HeapReAlloc(Heap(), 0, g_semaphores, room * sizeof(HANDLE));
    if (grown != nullptr) {
      g_semaphores = static_cast<HANDLE*>(grown);
      g_semaphore_room = room;
    }
  }
  if (g_semaphore_count < g_semaphore_room) g_semaphores[g_semaphore_count++] = h;
  Release(&g_handles_lock);
}

void Forget(HANDLE h) {
  Acquire(&g_handles_lock);
  for (std::size_t i = 0; i < g_semaphore_count; ++i) {
    if (g_semaphores[i] == h) {
      g_semaphores[i] = g_semaphores[--g_semaphore_count];
      break;
    }
  }
  Release(&g_handles_lock);
}

}  // namespace

// The import slots as the linker names them: __real_ is the slot itself,
// __wrap_ the slot that this DLL's code calls through instead.
extern "C" {
typedef HANDLE(WINAPI* CreateSemaphoreWFn)(LPSECURITY_ATTRIBUTES, LONG, LONG, LPCWSTR);
typedef BOOL(WINAPI* CloseHandleFn)(HANDLE);
typedef HMODULE(WINAPI* GetModuleHandleAFn)(LPCSTR);
extern CreateSemaphoreWFn real_CreateSemaphoreW __asm__("___real__imp__CreateSemaphoreW@16");
extern CloseHandleFn real_CloseHandle __asm__("___real__imp__CloseHandle@4");
extern GetModuleHandleAFn real_GetModuleHandleA __asm__("___real__imp__GetModuleHandleA@4");
}

namespace {

HANDLE WINAPI TrackedCreateSemaphoreW(LPSECURITY_ATTRIBUTES attributes, LONG initial,
                                      LONG maximum, LPCWSTR name) {
  HANDLE h = real_CreateSemaphoreW(attributes, initial, maximum, name);
  if (h != nullptr) Remember(h);
  return h;
}

BOOL WINAPI TrackedCloseHandle(HANDLE h) {
  Forget(h);
  return real_CloseHandle(h);
}

HMODULE WINAPI ModuleHandleWithoutSharedLibgcc(LPCSTR name) {
  if (name != nullptr && lstrcmpiA(name, "libgcc_s_dw2-1.dll") == 0) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return real_GetModuleHandleA(name);
}

void CloseRememberedSemaphores() {
  Acquire(&g_handles_lock);
  for (std::size_t i = 0; i < g_semaphore_count; ++i) real_CloseHandle(g_semaphores[i]);
  if (g_semaphores != nullptr) HeapFree(Heap(), 0, g_semaphores);
  g_semaphores = nullptr;
  g_semaphore_count = g_semaphore_room = 0;
  Release(&g_handles_lock);
}

}  // namespace

extern "C" {

CreateSemaphoreWFn wrap_CreateSemaphoreW __asm__("___wrap__imp__CreateSemaphoreW@16") =
    TrackedCreateSemaphoreW;
CloseHandleFn wrap_CloseHandle __asm__("___wrap__imp__CloseHandle@4") = TrackedCloseHandle;
GetModuleHandleAFn wrap_GetModuleHandleA __asm__("___wrap__imp__GetModuleHandleA@4") =
    ModuleHandleWithoutSharedLibgcc;

void* __emutls_get_address(EmutlsObject* obj) {
  std::size_t offset = __atomic_load_n(&obj->loc.offset, __ATOMIC_ACQUIRE);
  if (offset == 0) {
    Acquire(&g_emutls_lock);
    offset = obj->loc.offset;
    if (offset == 0) {
      offset = ++g_emutls_slots;
      __atomic_store_n(&obj->loc.offset, offset, __ATOMIC_RELEASE);
    }
    Release(&g_emutls_lock);
  }
  if (g_tls_index == TLS_OUT_OF_INDEXES) {
    // Only when the start-up failed and freed it: taken again, and freed by
    // the process detach that follows.
    Acquire(&g_emutls_lock);
    if (g_tls_index == TLS_OUT_OF_INDEXES) g_tls_index = TlsAlloc();
    Release(&g_emutls_lock);
    if (g_tls_index == TLS_OUT_OF_INDEXES) ExitProcess(3);
  }
  auto* t = static_cast<ThreadBlocks*>(TlsGetValue(g_tls_index));
  if (t == nullptr) {
    t = static_cast<ThreadBlocks*>(HeapAlloc(Heap(), HEAP_ZERO_MEMORY, sizeof(ThreadBlocks)));
    if (t == nullptr) ExitProcess(3);
    TlsSetValue(g_tls_index, t);
    Acquire(&g_emutls_lock);
    t->next = g_threads;
    if (g_threads != nullptr) g_threads->prev = t;
    g_threads = t;
    Release(&g_emutls_lock);
  }
  if (offset > t->size) {
    const std::size_t size = offset + 16;
    void* grown = t->data == nullptr
                      ? HeapAlloc(Heap(), HEAP_ZERO_MEMORY, size * sizeof(void*))
                      : HeapReAlloc(Heap(), HEAP_ZERO_MEMORY, t->data, size * sizeof(void*));
    if (grown == nullptr) ExitProcess(3);
    t->data = static_cast<void**>(grown);
    t->size = size;
  }
  void*& block = t->data[offset - 1];
  if (block == nullptr) {
    block = NewBlock(obj);
    if (block == nullptr) ExitProcess(3);
  }
  return block;
}

void __emutls_register_common(EmutlsObject* obj, std::size_t size, std::size_t align,
                              void* templ) {
  if (obj->size < size) {
    obj->size = size;
    obj->templ = nullptr;
  }
  if (obj->align < align) obj->align = align;
  if (templ != nullptr && size == obj->size) obj->templ = templ;
}

BOOL WINAPI KxDllEntry(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_tls_index = TlsAlloc();
    if (g_tls_index == TLS_OUT_OF_INDEXES) return FALSE;
    if (!DllMainCRTStartup(instance, reason, reserved)) {
      CloseRememberedSemaphores();
      FreeAllBlocks();
      return FALSE;
    }
    return TRUE;
  }
  const BOOL result = DllMainCRTStartup(instance, reason, reserved);
  if (reason == DLL_THREAD_DETACH) {
    FreeThisThreadsBlocks();
  } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
    __gnu_cxx::__freeres();
    FreeAllBlocks();
    CloseRememberedSemaphores();
  }
  return result;
}

}  // extern "C"
