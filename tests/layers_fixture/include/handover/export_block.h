/* The export macro's block: the one place where a public header may ask. */
#if defined(HANDOVER_STATIC)
#define HANDOVER_API
#elif defined(_WIN32)
#define HANDOVER_API __declspec(dllimport)
#elif defined(__GNUC__)
#define HANDOVER_API __attribute__((visibility("default")))
#endif
