/* The export macro's block: the one place where a public header may ask. */
#if defined(HANDOVER_STATIC)
#define HANDOVER_API
#elif defined(_WIN32)
#define HANDOVER_API __declspec(dllimport)
#elif defined(__GNUC__)
#define HANDOVER_API __attribute__((visibility("default")))
#endif
/* The 64-bit type's block, as the compiler spells it. */
#if defined(_MSC_VER)
typedef unsigned __int64 handover_uint64;
#elif defined(__GNUC__)
#pragma GCC diagnostic push
__extension__ typedef unsigned long long handover_uint64;
#pragma GCC diagnostic pop
#endif
