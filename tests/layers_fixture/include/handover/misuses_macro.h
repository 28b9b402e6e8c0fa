/* Asks which system reads it for something else than the export macro. */
#ifdef _WIN32
typedef unsigned short handover_char;
#endif
/* A block that defines the export macro and something more. */
#if defined(__GNUC__)
#define HANDOVER_API
#define HANDOVER_CALL
#endif
