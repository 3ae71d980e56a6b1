// The functions that a self-contained Linux binary takes from glibc under
// their old symbol versions, or from the replacements linked in, behave as
// the program expects: this test program is linked like the released ones.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <string>

#include "scratch_folder.h"

namespace {

// Initialised when the program starts, by its own start code.
const std::string g_started = std::string("program ") + "constructors ran";
int g_constructor_calls = 0;
__attribute__((constructor)) void CountConstructorCall() { ++g_constructor_calls; }

TEST(GlibcFloor, ProgramConstructorsRunOnce) {
  EXPECT_EQ(g_started, "program constructors ran");
  EXPECT_EQ(g_constructor_calls, 1);
}

[[gnu::noinline]] void Throw(const char* what) { throw std::runtime_error(what); }

TEST(GlibcFloor, ExceptionsAreCaught) {
  // The unwinder finds each frame's tables through _dl_find_object.
  for (int i = 0; i < 3; ++i) {
    try {
      Throw("thrown");
      FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "thrown");
    }
  }
  EXPECT_THROW(std::string().at(1), std::out_of_range);
}

TEST(GlibcFloor, StatAndFstatGiveSizeAndType) {
  ScratchFolder folder("glibc-floor");
  const std::string path = (folder.path() / "file").string();
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite("0123456789abc", 1, 13, f), 13u);
    std::fclose(f);
  }
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0) << errno;
  EXPECT_EQ(st.st_size, 13);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  struct stat dir {};
  ASSERT_EQ(stat(folder.path().c_str(), &dir), 0);
  EXPECT_TRUE(S_ISDIR(dir.st_mode));
  EXPECT_NE(dir.st_ino, st.st_ino);
  errno = 0;
  EXPECT_EQ(stat((path + ".missing").c_str(), &dir), -1);
  EXPECT_EQ(errno, ENOENT);

  const int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  struct stat fst {};
  ASSERT_EQ(fstat(fd, &fst), 0) << errno;
  EXPECT_EQ(fst.st_size, 13);
  EXPECT_EQ(fst.st_ino, st.st_ino);
  EXPECT_EQ(fst.st_dev, st.st_dev);
  close(fd);
  EXPECT_EQ(fstat(fd, &fst), -1);
}

TEST(GlibcFloor, DynamicLoading) {
  void* self = dlopen(nullptr, RTLD_NOW);
  ASSERT_NE(self, nullptr) << dlerror();
  EXPECT_NE(dlsym(self, "getpid"), nullptr);
  Dl_info info{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&Throw), &info), 0);
  EXPECT_NE(std::string(info.dli_fname).find("kx_glibc_floor_tests"), std::string::npos)
      << info.dli_fname;
  EXPECT_EQ(dlclose(self), 0);

  EXPECT_EQ(dlopen("./no-such-library.so", RTLD_NOW), nullptr);
  const char* error = dlerror();
  ASSERT_NE(error, nullptr);
  EXPECT_NE(std::string(error).find("no-such-library.so"), std::string::npos) << error;
}

// One thread: under Debian 12's qemu-user a new thread of an aarch64 program
// never starts, and the library itself starts none.
TEST(GlibcFloor, CallOnceRunsOnce) {
  std::once_flag once;
  int calls = 0;
  for (int i = 0; i < 3; ++i) std::call_once(once, [&] { ++calls; });
  EXPECT_EQ(calls, 1);
  // A function-local static, guarded by the same runtime.
  static const std::string guarded = std::to_string(++calls);
  EXPECT_EQ(guarded, "2");
}

TEST(GlibcFloor, RandomDeviceGivesDifferentValues) {
  std::random_device device;
  std::set<unsigned> values;
  for (int i = 0; i < 8; ++i) values.insert(device());
  EXPECT_GT(values.size(), 4u);
}

}  // namespace
