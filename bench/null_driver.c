/* A reader driver that does no work of its own: fixed records, no files, no
 * state. The benchmarks load it under the reader drivers' file names so that
 * a read's time and its floor contain the system's work (loading, unloading,
 * the calls) and the library's, and no simulated reader's.
 *
 * One source, three roles chosen at build time:
 *   NULL_DRIVER_NO_READER  every entry point answers -11 (no reader)
 *   NULL_DRIVER_CARD       iReadCardBas returns the fictional card
 *   NULL_DRIVER_TWO_STEP   iReadCardBas answers -2202 (continue with the two
 *                          steps), Step1 its first-step record, Step2 the card
 */
#include <string.h>

#if defined(_WIN32)
#define NULL_EXPORT __declspec(dllexport)
#define NULL_WINAPI __stdcall
#else
#define NULL_EXPORT __attribute__((visibility("default")))
#define NULL_WINAPI
#endif

#if !defined(NULL_DRIVER_NO_READER)
/* The simulated reader's default records (simulators/simreader), so that the
 * simulated service answers the first step with return code 1. Name is
 * Zhang San in GBK. */
static const char kCardRecord[] =
    "110108|110108198506150320|K90000001|110108D15600000500C0FFEE00000001|\xD5\xC5\xC8\xFD|"
    "3B6D00000081F06110E0000000000000|3.00|20200101|20300101|110108000000000001|000000000001";
static const char kStep1Record[] =
    "110108|3B6D00000081F06110E0000000000000|03|110108D15600000500C0FFEE00000001|"
    "1101080000000001|0123456789ABCDEF|1101080000000002|FEDCBA9876543210|110108K90000001";

static int Answer(char* out, const char* record) {
  memcpy(out, record, strlen(record) + 1);
  return 0;
}
#endif

NULL_EXPORT int NULL_WINAPI iReadCardBas(int type, char* out) {
  (void)type;
#if defined(NULL_DRIVER_CARD)
  return Answer(out, kCardRecord);
#elif defined(NULL_DRIVER_TWO_STEP)
  out[0] = '\0';
  return -2202;
#else
  (void)out;
  return -11;
#endif
}

NULL_EXPORT int NULL_WINAPI iReadCardBas_HSM_Step1(int type, char* out) {
  (void)type;
#if defined(NULL_DRIVER_NO_READER)
  (void)out;
  return -11;
#else
  return Answer(out, kStep1Record);
#endif
}

NULL_EXPORT int NULL_WINAPI iReadCardBas_HSM_Step2(const char* in, char* out) {
  (void)in;
#if defined(NULL_DRIVER_NO_READER)
  (void)out;
  return -11;
#else
  return Answer(out, kCardRecord);
#endif
}
